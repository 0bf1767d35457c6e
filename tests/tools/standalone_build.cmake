# SPDX-License-Identifier: BSD-2-Clause
# Installs the build tree into a scratch prefix, configures and builds the
# closed-loop demo on its own against it, and runs its --help.
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/../common/run_command.cmake)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 4)
run(${WORK_DIR}/build/closed_loop --help)
if(NOT last_output MATCHES "--manoeuvre")
  message(FATAL_ERROR "unexpected --help output:\n${last_output}")
endif()
