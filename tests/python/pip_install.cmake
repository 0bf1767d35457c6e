# SPDX-License-Identifier: BSD-2-Clause
# pip install from a clean clone of the sources, offline, into a virtual
# environment that sees Debian's setuptools, wheel and NumPy, then a solve
# from the installed package outside the source tree.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${WORK_DIR})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  message("${out}")
endfunction()
run(git clone --quiet --no-hardlinks ${SOURCE_DIR} ${WORK_DIR}/clone)
run(${PYTHON} -m venv --system-site-packages ${WORK_DIR}/venv)
run(${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=2 PIP_NO_INDEX=1
    ${WORK_DIR}/venv/bin/python -m pip install --quiet --no-build-isolation --no-deps ${WORK_DIR}/clone)
run(${WORK_DIR}/venv/bin/python -c [[
import numpy as np, quolex3
assert quolex3.__file__.startswith(__import__("sys").prefix), quolex3.__file__
x = [0.0, 15 / quolex3.WHEEL_RADIUS, 15 / quolex3.WHEEL_RADIUS, 0.0, 15.0, 0.0]
z = np.tile([0.01] * 8 + [0.2, 0.0, 0.05] + x, (10, 1))
r = quolex3.solve(z, x, np.tile([0.2, 0.0, 0.05, 600.0, 0.1], 10))
assert r.exitflag == quolex3.ExitFlag.OPTIMAL, r.exitflag
print("installed package:", quolex3.__file__, r.exitflag.name, r.info.it, "iterations")
]])
