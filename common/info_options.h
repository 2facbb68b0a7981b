#pragma once

#include <optional>

// The command lines a person types to learn about a program, answered on standard output
// before the program's own command line is read: "--version" and "--help" (or "-h"), each as
// the only argument.

// When `argv` is exactly "--version", "--help" or "-h" after the program name: prints the
// program's name and version, or the usage line ("usage: ", the invocation name and
// `usage_arguments`), a line feed and `description`; returns true (the program then ends
// with status 0). Returns false for every other command line, which the program reads as it
// always does.
bool answer_info_option(int argc, char** argv, const char* usage_arguments,
                        const char* description);

// What every program does first with its command line: answers --version and --help, and
// prints the usage line (without a line feed) when fewer than two arguments follow the
// program name. Returns the status the program then ends with (0, or -1 for too few
// arguments), or none when the program goes on with its run.
std::optional<int> answer_command_line(int argc, char** argv, const char* usage_arguments,
                                       const char* description);
