# SPDX-License-Identifier: BSD-2-Clause
# cmake --install of the Python component into a fresh prefix, then a solve
# from the installed package.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component python --prefix ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${WORK_DIR}/${SITE_DIR} ${PYTHON} -c [[
import numpy as np, quolex3
x = [0.0, 15 / quolex3.WHEEL_RADIUS, 15 / quolex3.WHEEL_RADIUS, 0.0, 15.0, 0.0]
r = quolex3.solve(np.tile([0.01] * 8 + [0.2, 0.0, 0.05] + x, 10), x, np.tile([0.2, 0.0, 0.05, 600.0, 0.1], 10))
assert r.exitflag == quolex3.ExitFlag.OPTIMAL, r.exitflag
print("installed package:", quolex3.__file__, r.exitflag.name)
]] WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "${WORK_DIR}")
  message(FATAL_ERROR "the installed package does not solve (${rc}):\n${out}\n${err}")
endif()
