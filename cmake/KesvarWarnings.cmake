# Warnings on for every target of the project.
function(kesvar_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${KESVAR_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           $<$<BOOL:${KESVAR_WERROR}>:-Werror>)
  endif()
endfunction()
