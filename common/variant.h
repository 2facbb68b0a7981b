#pragma once

// The program this copy of the code is compiled into. The build gives every compiled
// variant of the runtime library and of the importers its UPNP_PROGRAM number. Only the
// behaviour headers of each layer (common/behaviour.h, importers/plist/plist_behaviour.h)
// read the constants below; they turn them into named behaviours that the code tests with
// `if constexpr`.
//
// A branch of `if constexpr` that the condition discards is never instantiated, so it may
// call an operation that this program does not contain without pulling it in: that is what
// keeps each program's set of operations exactly its own list.

#ifndef UPNP_PROGRAM
#error "UPNP_PROGRAM must be set by the build (see cmake/program_variant.cmake)"
#endif

enum class Program { plistfeed = 1, plistfeed_base = 2, radiofeed = 3 };

inline constexpr Program kProgram = static_cast<Program>(UPNP_PROGRAM);

static_assert(kProgram == Program::plistfeed || kProgram == Program::plistfeed_base ||
                  kProgram == Program::radiofeed,
              "UPNP_PROGRAM names no known program");

// True in the two iTunes importers, which share the plistfeed generation of the log.
inline constexpr bool kItunesProgram =
    kProgram == Program::plistfeed || kProgram == Program::plistfeed_base;
