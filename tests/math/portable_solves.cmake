# SPDX-License-Identifier: BSD-2-Clause
# Records the golden solves with the default core and with the portable
# math core, then compares them (golden_compare.py close: the same outcomes,
# the records moved by rounding only).
foreach(variant PLATFORM PORTABLE)
  execute_process(COMMAND ${${variant}} ${WORK_DIR}/record_${variant}.txt
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${${variant}} failed: ${status}")
  endif()
endforeach()
execute_process(COMMAND ${PYTHON} ${COMPARE} close ${WORK_DIR}/record_PLATFORM.txt ${WORK_DIR}/record_PORTABLE.txt
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the portable math moved the solves")
endif()
