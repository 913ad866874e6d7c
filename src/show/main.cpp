/*
 * Hands the arguments to ShowMain and returns its exit code.
 */
#include "show/entry.h"

int main(int argc, char** argv) { return ShowMain(argc, argv); }
