// The subcommands of halcyone-tool. Each takes the arguments after its name
// and returns the exit code; each answers --help.
#pragma once

int CommandTestCard(int argc, char** argv);
int CommandRender(int argc, char** argv);
int CommandBench(int argc, char** argv);
int CommandData(int argc, char** argv);
int CommandMusic(int argc, char** argv);
int CommandForge(int argc, char** argv);
int CommandPicture(int argc, char** argv);
int CommandObject(int argc, char** argv);
int CommandRecording(int argc, char** argv);
