#include "common/stop_request.h"
#include "importers/radio/radiofeed_main.h"

namespace {

// The stop handlers come first, before the program's own start-up and its main: a stop signal
// from the first instruction on ends the run as one that comes later does.
[[gnu::constructor(101)]] void catch_stop_signals_at_start() {
  start_catching_stop_signals();
}

}  // namespace

int main(int argc, char** argv) { return radiofeed_main(argc, argv); }
