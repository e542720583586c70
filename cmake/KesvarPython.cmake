# The Python package kesvar (python/): installed with the library, the library and the
# emulated driver beside it, so that `import kesvar` works from the prefix with nothing on a
# search path. Linux and other Unix systems.
if(WIN32)
  return()
endif()

# Debian's own interpreter, the one Debian's pytest, venv and setuptools belong to; another
# python3 on the PATH (pyenv, a virtual environment) is only a fallback.
if(EXISTS /usr/bin/python3)
  set(kesvar_python_default /usr/bin/python3)
else()
  find_program(kesvar_python_default python3)
endif()
set(KESVAR_PYTHON ${kesvar_python_default} CACHE FILEPATH
    "The Python interpreter that tests the package and decides its install folder")

# Where `cmake --install` puts the package, relative to the prefix: the folder the system's
# python3 reads for that prefix (Debian: lib/python3/dist-packages for /usr,
# lib/python3.X/dist-packages for /usr/local; elsewhere lib/python3.X/site-packages).
if(NOT DEFINED KESVAR_INSTALL_PYTHONDIR)
  set(kesvar_pythondir lib/python3/dist-packages)
  if(KESVAR_PYTHON AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    execute_process(
      COMMAND ${KESVAR_PYTHON} -c
        "import sys, sysconfig; debian = 'deb_system' in sysconfig.get_scheme_names(); print('lib/python%d.%d/%s' % (sys.version_info[0], sys.version_info[1], 'dist-packages' if debian else 'site-packages'))"
      OUTPUT_VARIABLE kesvar_pythondir_found OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(NOT failed)
      set(kesvar_pythondir ${kesvar_pythondir_found})
    endif()
  endif()
endif()
set(KESVAR_INSTALL_PYTHONDIR ${kesvar_pythondir} CACHE STRING
    "Where the Python package kesvar is installed, relative to the prefix")

set(kesvar_package_dir ${KESVAR_INSTALL_PYTHONDIR}/kesvar)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/kesvar/ DESTINATION ${kesvar_package_dir}
        FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
# The library under the name the package loads (its soname), a copy rather than a link so
# that the folder can be moved or copied on its own.
install(FILES $<TARGET_FILE:kesvar> DESTINATION ${kesvar_package_dir}
        RENAME $<TARGET_SONAME_FILE_NAME:kesvar>)
if(TARGET ftd2xx_emulator)
  install(FILES $<TARGET_FILE:ftd2xx_emulator> DESTINATION ${kesvar_package_dir}/emulator)
endif()
# decode runs omr: where it lies relative to the package, for the package to find it.
if(TARGET omr)
  file(RELATIVE_PATH kesvar_package_to_omr "/${kesvar_package_dir}"
       "/${CMAKE_INSTALL_BINDIR}/omr")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py
       "# Written by cmake --install: where omr lies, relative to this folder.\n"
       "OMR = \"${kesvar_package_to_omr}\"\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py
          DESTINATION ${kesvar_package_dir})
endif()
