// Entry of the show in a web page: the page preloads the data archive as
// /halcyone.dat and calls main after the user's first click or key.
#include "show/entry.h"

int main(int argc, char** argv) {
    ShowSetDataFile("/halcyone.dat");
    return ShowMain(argc, argv);
}
