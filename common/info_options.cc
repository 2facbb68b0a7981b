/*
 * Answers the version and help options, and turns the outcome for a whole command line into an
 * exit status or none.
 */
#include "common/info_options.h"

#include <cstdio>
#include <cstring>

#include "common/behaviour.h"

bool answer_info_option(int argc, char** argv, const char* usage_arguments,
                        const char* description) {
  if (argc != 2 || argv[1] == nullptr) return false;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kProgramName, kVersion);
  } else if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::printf("usage: %s%s", argv[0] != nullptr ? argv[0] : kProgramName, usage_arguments);
    std::printf("\n%s", description);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

std::optional<int> answer_command_line(int argc, char** argv, const char* usage_arguments,
                                       const char* description) {
  if (answer_info_option(argc, argv, usage_arguments, description)) return 0;
  // argc includes the program name, so 3 means two arguments. A single unknown argument gives 2
  // and ends in the usage line.
  if (argc >= 3) return std::nullopt;
  // With argc 0 the name in argv[0] is not used; kProgramName takes its place.
  std::printf("usage: %s%s", argc > 0 && argv[0] != nullptr ? argv[0] : kProgramName,
              usage_arguments);
  std::fflush(stdout);
  return -1;
}
