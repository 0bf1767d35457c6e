# SPDX-License-Identifier: BSD-2-Clause
# Packs one FMU (cmake -P): OUT the .fmu, STAGE a scratch folder,
# DESCRIPTION its modelDescription.xml, BUILD_DESCRIPTION sources/'s
# buildDescription.xml, LIBRARY and PLATFORM the host binary and its
# binaries/ folder, SOURCES the "from|to" list of the source files, and
# optionally WINDOWS_LIBRARY and WINDOWS_PLATFORM.
get_filename_component(OUT ${OUT} ABSOLUTE)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/binaries/${PLATFORM} ${STAGE}/sources)
file(COPY_FILE ${DESCRIPTION} ${STAGE}/modelDescription.xml)
get_filename_component(library_name ${LIBRARY} NAME)
file(COPY_FILE ${LIBRARY} ${STAGE}/binaries/${PLATFORM}/${library_name})
if(WINDOWS_LIBRARY)
  if(NOT EXISTS ${WINDOWS_LIBRARY})
    message(FATAL_ERROR "no Windows binary ${WINDOWS_LIBRARY}")
  endif()
  get_filename_component(windows_name ${WINDOWS_LIBRARY} NAME)
  file(MAKE_DIRECTORY ${STAGE}/binaries/${WINDOWS_PLATFORM})
  file(COPY_FILE ${WINDOWS_LIBRARY} ${STAGE}/binaries/${WINDOWS_PLATFORM}/${windows_name})
endif()
file(COPY_FILE ${BUILD_DESCRIPTION} ${STAGE}/sources/buildDescription.xml)
file(STRINGS ${SOURCES} copies)
foreach(line ${copies})
  string(REPLACE "|" ";" pair "${line}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  get_filename_component(to_dir ${STAGE}/sources/${to} DIRECTORY)
  file(MAKE_DIRECTORY ${to_dir})
  file(COPY_FILE ${from} ${STAGE}/sources/${to})
endforeach()
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip --mtime=2000-01-01
    modelDescription.xml binaries sources
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot pack ${OUT}")
endif()
