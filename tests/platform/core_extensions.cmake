# SPDX-License-Identifier: BSD-2-Clause
# The core (platform/, model/, linalg/, solver/) uses compiler extensions only
# through platform/portable.h: anything else would break MSVC and the embedded
# compilers. Fails naming each line that uses one elsewhere. The one other
# seam: platform/unwind_guard.c, the C cleanup that portable.h (C++) cannot
# offer, with its plain fallback for other compilers.
set(patterns "__attribute__" "__builtin_" "vector_size" "\\[\\[gnu::" "#pragma GCC"
             "#pragma clang" "__declspec" "__forceinline" "_BitScan" "__restrict" "__asm")
file(GLOB_RECURSE files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.c ${SOURCE_DIR}/platform/*.cpp
     ${SOURCE_DIR}/model/*.h ${SOURCE_DIR}/model/*.cpp ${SOURCE_DIR}/linalg/*.h
     ${SOURCE_DIR}/linalg/*.cpp ${SOURCE_DIR}/solver/*.h ${SOURCE_DIR}/solver/*.cpp)
set(found "")
foreach(f IN LISTS files)
  if(f MATCHES "/platform/(portable\\.h|unwind_guard\\.c)$")
    continue()
  endif()
  file(STRINGS ${f} lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    foreach(p IN LISTS patterns)
      if(line MATCHES "${p}")
        string(APPEND found "\n  ${f}:${n}: ${line}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
list(LENGTH files count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} core files found under ${SOURCE_DIR}")
endif()
if(found)
  message(FATAL_ERROR "compiler extensions outside platform/portable.h:${found}")
endif()
