# The library's exports in the order of their ordinals: the one list from which the
# module-definition file (Windows), the version script (elsewhere) and the export checks of
# the tests are made. The public header declares them; a name that the header does not
# declare, or a declaration that is not in the list, stops the configuration.
set(KESVAR_EXPORTS
  OmrInit OmrS OmrG OmrClose OmrGetError OmrGetErrorStr OmrSetTest OmrGetValue
  OmrGetOriOrGray OmrGetCurve ReadOneCard DownLoadFormatFile PassOneCard AdjustGrayInfo
  AdjustCardInfo AdjustMota AdjustForeTime AdjustBehindTime OmrGetSync DownLoadToFlash
  WriteVersion ReadVersion)

# kesvar_exported_declarations(header variable): the names of the functions that the header
# declares with KESVAR_CALL, in their order.
function(kesvar_exported_declarations header variable)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")  # comments
  string(REGEX MATCHALL "KESVAR_CALL[ \t\n]+[A-Za-z0-9_]+[ \t\n]*\\(" names "${text}")
  list(TRANSFORM names REPLACE "^KESVAR_CALL[ \t\n]+([A-Za-z0-9_]+).*" "\\1")
  set(${variable} ${names} PARENT_SCOPE)
endfunction()

# kesvar_write_export_files(directory): writes kesvar.def and kesvar.map there and sets
# KESVAR_EXPORTS_DEF and KESVAR_EXPORTS_MAP to their paths.
function(kesvar_write_export_files directory)
  set(header ${PROJECT_SOURCE_DIR}/include/kesvar.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  kesvar_exported_declarations(${header} declared)
  set(listed ${KESVAR_EXPORTS})
  list(SORT declared)
  list(SORT listed)
  if(NOT declared STREQUAL listed)
    message(FATAL_ERROR "The exports of ${header} differ from KESVAR_EXPORTS:\n"
                        "  declared: ${declared}\n  listed:   ${listed}")
  endif()

  set(def "LIBRARY Kesvar.dll\nEXPORTS\n")
  set(map "/* Only the exports are visible; everything else, the C++ runtime's inline templates\n"
          "   included, stays local to the library. */\n{\n  global:\n")
  set(ordinal 1)
  foreach(name IN LISTS KESVAR_EXPORTS)
    string(APPEND def "    ${name} @${ordinal}\n")
    string(APPEND map "    ${name};\n")
    math(EXPR ordinal "${ordinal} + 1")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  foreach(file def map)
    file(WRITE ${directory}/kesvar.${file}.new "${${file}}")
    configure_file(${directory}/kesvar.${file}.new ${directory}/kesvar.${file} COPYONLY)
  endforeach()
  set(KESVAR_EXPORTS_DEF ${directory}/kesvar.def PARENT_SCOPE)
  set(KESVAR_EXPORTS_MAP ${directory}/kesvar.map PARENT_SCOPE)
endfunction()
