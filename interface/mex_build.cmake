# SPDX-License-Identifier: BSD-2-Clause
# Builds the MEX file with GNU Octave's mkoctfile:
#   cmake -DMKOCTFILE=... -DSOURCE=file.cpp -DINCLUDE_DIR=... -DCONFIG_DIR=...
#         -DLIBRARY=lib.a -DOUTPUT=file.mex -DWORK=folder
#         [-DCXXFLAGS=...] [-DLDFLAGS=...] -P mex_build.cmake
# mkoctfile joins its arguments into shell commands unquoted, so a path with
# a space breaks it. The source, the headers and the library are copied into
# WORK and named relative to it, and mkoctfile's temporary objects go there
# too (TMPDIR=.), which also spares it a missing or read-only TMPDIR.
cmake_minimum_required(VERSION 3.16)
foreach(v MKOCTFILE SOURCE INCLUDE_DIR CONFIG_DIR LIBRARY OUTPUT WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "mex_build.cmake: ${v} not given")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK}/include)
file(COPY ${SOURCE} ${LIBRARY} DESTINATION ${WORK})
file(COPY ${INCLUDE_DIR}/ ${CONFIG_DIR}/ DESTINATION ${WORK}/include)
get_filename_component(source_name ${SOURCE} NAME)
get_filename_component(library_name ${LIBRARY} NAME)
get_filename_component(output_name ${OUTPUT} NAME)
file(REMOVE ${WORK}/${output_name} ${OUTPUT})
set(ENV{CXXFLAGS} "${CXXFLAGS}")
set(ENV{LDFLAGS} "${LDFLAGS}")
set(ENV{TMPDIR} .)
execute_process(
  COMMAND ${MKOCTFILE} --mex -Iinclude -o ${output_name} ${source_name} ${library_name}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mkoctfile failed (${status}) in ${WORK}")
endif()
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(COPY ${WORK}/${output_name} DESTINATION ${output_dir})
