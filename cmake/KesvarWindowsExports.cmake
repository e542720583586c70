# kesvar_windows_exports(target DEF file HEADER file)
# Exports of a 32-bit Windows DLL with stdcall functions under their undecorated names.
#
# The compiler names a stdcall function OmrInit@4 (the argument bytes that the callee
# removes). The module-definition file lists the plain names with their ordinals; for the
# 32-bit build a decorated copy is made from it, with the argument bytes counted from the
# declarations in the header (every argument of these functions is a 32-bit integer or a
# pointer: 4 bytes). The DLL is linked from the decorated copy with --kill-at, so that the
# export table holds only the plain names at their ordinals, and a wrong count in the header
# fails the link. The import library is made from the same copy by dlltool with --kill-at:
# its symbols are the decorated names that a caller compiled against the header refers to,
# each importing the plain name. On 64-bit Windows there is no decoration and the file is
# used as it stands.
function(kesvar_windows_exports target)
  cmake_parse_arguments(W "" "DEF;HEADER" "" ${ARGN})
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_sources(${target} PRIVATE ${W_DEF})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${W_DEF} ${W_HEADER})

  file(READ ${W_HEADER} header)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" header "${header}")  # comments
  string(REGEX MATCHALL "KESVAR_CALL[ \t\n]+[A-Za-z0-9_]+[ \t\n]*\\([^)]*\\)" declarations
         "${header}")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^KESVAR_CALL[ \t\n]+([A-Za-z0-9_]+).*" "\\1" name "${declaration}")
    string(REGEX REPLACE "^[^(]*\\(([^)]*)\\)$" "\\1" parameters "${declaration}")
    string(STRIP "${parameters}" parameters)
    if(parameters STREQUAL "void" OR parameters STREQUAL "")
      set(count 0)
    else()
      string(REGEX REPLACE "[^,]" "" commas "${parameters}")
      string(LENGTH "${commas}" count)
      math(EXPR count "${count} + 1")
    endif()
    math(EXPR bytes_${name} "${count} * 4")
  endforeach()

  file(STRINGS ${W_DEF} lines)
  set(decorated)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]+([A-Za-z0-9_]+)[ \t]+@([0-9]+)")
      set(name ${CMAKE_MATCH_1})
      if(NOT DEFINED bytes_${name})
        message(FATAL_ERROR "${W_DEF}: ${name} is not declared in ${W_HEADER}")
      endif()
      string(APPEND decorated "    ${name}@${bytes_${name}} @${CMAKE_MATCH_2}\n")
    else()
      string(APPEND decorated "${line}\n")
    endif()
  endforeach()
  get_filename_component(def_name ${W_DEF} NAME_WE)
  set(decorated_def ${CMAKE_CURRENT_BINARY_DIR}/${def_name}-stdcall.def)
  file(WRITE ${decorated_def}.new "${decorated}")
  configure_file(${decorated_def}.new ${decorated_def} COPYONLY)  # touched only when changed

  target_sources(${target} PRIVATE ${decorated_def})
  target_link_options(${target} PRIVATE "LINKER:--kill-at")
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "No dlltool for the import library of ${target}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${decorated_def}
            --dllname $<TARGET_FILE_NAME:${target}> --output-lib $<TARGET_LINKER_FILE:${target}>
    COMMENT "Import library of ${target} with the stdcall names")
endfunction()
