# SPDX-License-Identifier: BSD-2-Clause
# The compile-time guards of platform/portable.h: a compiler in C++14 mode and
# 32-bit x86 without SSE2 arithmetic are stopped with a message saying what
# is needed; C++17 and 32-bit x86 with SSE2 math pass the guards. Compiles
# a file that includes the header (GCC-style driver; 32-bit x86 only as far
# as the guards: the target's headers need not be installed).
cmake_policy(SET CMP0007 NEW)
set(file ${WORK_DIR}/include_portable.cpp)
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${file} "#include \"platform/portable.h\"\nint main() { return 0; }\n")
set(cxx17 "needs C\\+\\+17 or later")
set(x87 "32-bit x86 without SSE2 arithmetic")
# flags | message expected (empty: neither message)
set(cases "-std=c++14|${cxx17}" "-std=c++17|" "-std=c++20|"
          "-std=c++17 -m32 -mfpmath=387|${x87}" "-std=c++17 -m32 -msse2 -mfpmath=sse|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 flags)
  list(LENGTH case n)
  set(expected "")
  if(n GREATER 1)
    list(GET case 1 expected)
  endif()
  separate_arguments(flag_list UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${CXX} ${flag_list} -fsyntax-only -I${SOURCE_DIR} -I${CONFIG_DIR} ${file}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected)
    if(rc EQUAL 0 OR NOT err MATCHES "${expected}")
      message(FATAL_ERROR "${flags}: expected \"${expected}\", got (${rc}):\n${err}")
    endif()
  else()
    if(err MATCHES "${cxx17}|${x87}")
      message(FATAL_ERROR "${flags}: a guard stopped it:\n${err}")
    endif()
    if(NOT flags MATCHES "-m32" AND NOT rc EQUAL 0)
      message(FATAL_ERROR "${flags}: does not compile:\n${err}")
    endif()
  endif()
endforeach()
