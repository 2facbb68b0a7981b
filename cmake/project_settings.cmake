# Flags shared by every target: one INTERFACE target for the language settings,
# one for warnings and sanitizers.

add_library(project_settings INTERFACE)
target_compile_features(project_settings INTERFACE cxx_std_20)
target_include_directories(project_settings INTERFACE ${PROJECT_SOURCE_DIR})

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wshadow -Wformat=2
                       $<$<BOOL:${UPNP_WERROR}>:-Werror>)
if(UPNP_SANITIZE)
  set(UPNP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
  target_compile_options(project_warnings INTERFACE ${UPNP_SANITIZER_FLAGS})
  target_link_options(project_warnings INTERFACE ${UPNP_SANITIZER_FLAGS})
endif()

# Link options of a deliverable program: at run time it needs nothing but the C library.
function(upnp_program_link_options target)
  if(UPNP_STATIC_RUNTIME AND NOT UPNP_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
