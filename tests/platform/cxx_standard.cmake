# SPDX-License-Identifier: BSD-2-Clause
# Configures the project with several CMAKE_CXX_STANDARD values: below 17 it
# must refuse with a message saying so; 17 or later must be kept (the core
# compiled with -std=c++NN) and the core must build.
set(cases "11:refused" "14:refused" "98:refused" "20:kept" "23:kept")
foreach(case IN LISTS cases)
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 standard)
  list(GET case 1 expected)
  set(dir ${WORK_DIR}/std${standard})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DCMAKE_CXX_STANDARD=${standard} -DQUOLEX3_BUILD_TESTS=OFF -DQUOLEX3_BUILD_BENCH=OFF
      -DQUOLEX3_BUILD_EXAMPLES=OFF -DQUOLEX3_BUILD_MEX=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "refused")
    if(rc EQUAL 0 OR NOT err MATCHES "needs C\\+\\+17 or later")
      message(FATAL_ERROR "C++${standard}: expected a refusal naming C++17, got (${rc}):\n${err}")
    endif()
    continue()
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "C++${standard}: configure failed (${rc}):\n${out}\n${err}")
  endif()
  file(READ ${dir}/compile_commands.json commands)
  # Older compilers spell the newest standards by their draft names (clang 14: c++2b).
  set(spelling ${standard})
  if(standard STREQUAL "20")
    set(spelling "(20|2a)")
  elseif(standard STREQUAL "23")
    set(spelling "(23|2b)")
  endif()
  if(NOT commands MATCHES "-std=c\\+\\+${spelling} " OR commands MATCHES "-std=c\\+\\+17")
    message(FATAL_ERROR "C++${standard}: not the standard of the compile commands")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target solver_QUOLEX3 -j 2
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "C++${standard}: the core does not build:\n${out}\n${err}")
  endif()
endforeach()
