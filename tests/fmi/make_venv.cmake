# SPDX-License-Identifier: BSD-2-Clause
# The virtual environment of the FMPy tests (cmake -P): VENV its folder,
# PYTHON the interpreter that makes it, REQUIREMENTS the pinned packages.
# Kept when it already imports fmpy at the pinned version.
set(python ${VENV}/bin/python)
file(STRINGS ${REQUIREMENTS} pins REGEX "^fmpy==")
string(REPLACE "fmpy==" "" version "${pins}")
if(EXISTS ${python})
  execute_process(COMMAND ${python} -c "import fmpy, sys; sys.exit(fmpy.__version__ != '${version}')"
    RESULT_VARIABLE stale OUTPUT_QUIET ERROR_QUIET)
  if(stale EQUAL 0)
    return()
  endif()
endif()
file(REMOVE_RECURSE ${VENV})
execute_process(COMMAND ${PYTHON} -m venv ${VENV} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot make the virtual environment ${VENV} with ${PYTHON}")
endif()
execute_process(COMMAND ${python} -m pip install --quiet --disable-pip-version-check --no-deps
    -r ${REQUIREMENTS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pip could not install ${REQUIREMENTS} into ${VENV}")
endif()
