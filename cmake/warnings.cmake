# The project's warnings, set on its own targets only: third-party sources compiled in this build
# (GoogleTest in the cross build) keep their own flags.
option(RAVELIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ON)

function(ravelin_warnings)
  foreach(target IN LISTS ARGN)
    if(MSVC)
      target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${RAVELIN_WARNINGS_AS_ERRORS}>:/WX>)
    else()
      target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                               -Wno-sign-conversion
                                               $<$<BOOL:${RAVELIN_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()
  endforeach()
endfunction()
