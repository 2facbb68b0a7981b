/*
 * Hands the process arguments to radiofeed_main, whose result becomes the exit status.
 */
#include "importers/radio/radiofeed_main.h"

int main(int argc, char** argv) { return radiofeed_main(argc, argv); }
