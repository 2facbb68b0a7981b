# UPNP_FUZZ=ON: everything is compiled with libFuzzer's coverage instrumentation and with
# AddressSanitizer and UndefinedBehaviorSanitizer (UPNP_SANITIZE is turned on), and
# fuzz/CMakeLists.txt builds the fuzz targets. libFuzzer comes with clang only.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "UPNP_FUZZ=ON needs clang, which brings libFuzzer; "
                      "configure with -DCMAKE_CXX_COMPILER=clang++ "
                      "(the compiler now is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER})")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer,address,undefined)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer,address,undefined)
check_cxx_source_compiles(
  "#include <cstddef>
   #include <cstdint>
   extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  UPNP_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT UPNP_HAVE_LIBFUZZER)
  message(FATAL_ERROR "UPNP_FUZZ=ON: ${CMAKE_CXX_COMPILER} cannot link a libFuzzer program; "
                      "on Debian install libclang-rt-dev (scripts/install-ci-deps does)")
endif()

set(UPNP_SANITIZE ON)
add_compile_options(-fsanitize=fuzzer-no-link)
