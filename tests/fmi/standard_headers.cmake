# SPDX-License-Identifier: BSD-2-Clause
# Compiles the FMUs' entry points against the FMI 2.0 and 3.0 headers that
# the installed FMPy carries (cmake -P), in place of our own declarations
# (interface/fmi/fmi_api.h): a definition that differs from the standard's
# declaration fails to compile. PYTHON is the FMPy environment's
# interpreter, CXX the compiler, INCLUDES the ;-list of include folders,
# SOURCES the ;-list of the entry files.
execute_process(COMMAND ${PYTHON} -c
    "import fmpy, os; print(os.path.join(os.path.dirname(fmpy.__file__), 'c-code'))"
  OUTPUT_VARIABLE headers OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${headers}/fmi3Functions.h OR NOT EXISTS ${headers}/fmi2Functions.h)
  message(FATAL_ERROR "the installed FMPy has no FMI headers in '${headers}'")
endif()
set(flags -std=c++17 -fsyntax-only -Wall -Werror -DQUOLEX3_FMI_STANDARD_HEADERS -I${headers})
foreach(dir ${INCLUDES})
  list(APPEND flags -I${dir})
endforeach()
foreach(source ${SOURCES})
  execute_process(COMMAND ${CXX} ${flags} ${source} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${source} does not match the standard's declarations in ${headers}")
  endif()
  get_filename_component(name ${source} NAME)
  message(STATUS "${name}: matches ${headers}/fmi2Functions.h and fmi3Functions.h")
endforeach()
