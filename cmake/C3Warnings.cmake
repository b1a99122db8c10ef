# Our own code is built with a strict set of warnings; third-party headers come in as SYSTEM
# includes. They are errors only where we build (dev/build.sh, ./test.sh, CI turn C3_WERROR on),
# so a user's or a distribution's build never fails on a warning a newer compiler adds.
option(C3_WERROR "Treat warnings as errors" OFF)

function(c3_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
  if(C3_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(C3_ASAN OR C3_TSAN)
    # The sanitizers' instrumentation makes GCC 12 report uninitialised members inside the
    # standard library (std::regex, std::function); the sanitizers themselves check for real ones.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  set_property(TARGET ${target} PROPERTY C3_WARNINGS ON)
endfunction()

# Fails the configure step when a library or program of ours was declared without c3_warnings,
# so no code can slip out from under the warning rules.
function(c3_check_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      get_target_property(checked ${target} C3_WARNINGS)
      if(NOT checked)
        message(FATAL_ERROR "Target ${target} (${dir}) has no c3_warnings(${target})")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    c3_check_warnings(${sub})
  endforeach()
endfunction()
