// Program entry of the show: command line, start-up, the show, shut-down.
#pragma once

int ShowMain(int argc, char** argv);
