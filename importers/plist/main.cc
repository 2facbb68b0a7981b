/*
 * Passes the command line to plistfeed_main, whose result becomes the exit status.
 */
#include "importers/plist/plistfeed_main.h"

int main(int argc, char** argv) { return plistfeed_main(argc, argv); }
