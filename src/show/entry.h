// Program entry of the show: command line, start-up, the show, shut-down.
#pragma once

int ShowMain(int argc, char** argv);

// The file whose appended archive holds the show's data; by default the
// program's own file.
void ShowSetDataFile(const char* path);
