# SPDX-License-Identifier: BSD-2-Clause
# Unzips FMU into WORK and runs IMPORTER on it (cmake -P); EMULATOR, when
# given, runs the importer (wine for the Windows build).
foreach(path FMU IMPORTER WORK)
  get_filename_component(${path} ${${path}} ABSOLUTE)
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${FMU} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unzip ${FMU}")
endif()
execute_process(COMMAND ${EMULATOR} ${IMPORTER} ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${IMPORTER} failed on ${FMU} (${result})")
endif()
