# SPDX-License-Identifier: BSD-2-Clause
# Installs the build tree into a scratch prefix, then compiles and links the
# C example of two controllers with the C compiler and nothing but what
# pkg-config says of the installed solver_QUOLEX3.pc, and runs it.
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/../common/run_command.cmake)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
file(GLOB_RECURSE pc_file ${WORK_DIR}/prefix/*/pkgconfig/solver_QUOLEX3.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no solver_QUOLEX3.pc installed under ${WORK_DIR}/prefix")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs solver_QUOLEX3)
separate_arguments(flags UNIX_COMMAND "${last_output}")
run(${C_COMPILER} -std=c99 ${SOURCE_DIR}/examples/instances/two_controllers.c ${flags}
    -o ${WORK_DIR}/two_controllers)
run(${WORK_DIR}/two_controllers)
