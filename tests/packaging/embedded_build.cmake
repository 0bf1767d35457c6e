# SPDX-License-Identifier: BSD-2-Clause
# A parent project that adds the source tree with add_subdirectory and sets
# nothing else: it gets the library only. Its own build type is left alone,
# the tests, benchmarks, examples and MEX gateway default to off, and none of
# their packages is looked for (each is disabled here, so a REQUIRED search
# would fail the configure). The parent's C program then solves through the
# library.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/parent)
# The source folder as bracket arguments: a space (or any other character)
# in its path stays part of the one argument.
file(WRITE ${WORK_DIR}/parent/CMakeLists.txt "
cmake_minimum_required(VERSION 3.16)
project(parent LANGUAGES C CXX)
add_subdirectory([==[${SOURCE_DIR}]==] quolex3)
add_executable(two_controllers [==[${SOURCE_DIR}/examples/instances/two_controllers.c]==])
target_link_libraries(two_controllers PRIVATE solver_QUOLEX3::solver_QUOLEX3)
")
set(disabled "")
foreach(package GTest benchmark Eigen3 CLI11 nlohmann_json Threads PkgConfig)
  list(APPEND disabled -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../common/run_command.cmake)
run(${CMAKE_COMMAND} -S ${WORK_DIR}/parent -B ${WORK_DIR}/build
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${disabled})

file(STRINGS ${WORK_DIR}/build/CMakeCache.txt cache)
foreach(entry "CMAKE_BUILD_TYPE:STRING=" "QUOLEX3_BUILD_TESTS:BOOL=OFF"
              "QUOLEX3_BUILD_BENCH:BOOL=OFF" "QUOLEX3_BUILD_EXAMPLES:BOOL=OFF"
              "QUOLEX3_BUILD_MEX:BOOL=OFF")
  if(NOT entry IN_LIST cache)
    message(FATAL_ERROR "the parent's cache lacks ${entry}")
  endif()
endforeach()

run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 2)
run(${WORK_DIR}/build/two_controllers)
