# SPDX-License-Identifier: BSD-2-Clause
# The layers include downwards only. Each rule names a folder (or one file)
# and the folders its quoted includes may reach; its own folder is always
# allowed. A file follows the longest rule that matches its path. An include
# is resolved as the compiler resolves it: beside the including file, then
# from the source root, then in the public include folders (include/, where
# the generated configuration header counts too, and closed_loop/). Angle-bracket includes of the
# core must be standard headers; the platform layer also reaches the
# operating system's. Fails naming each include that breaks a rule.
# With CORE_SOURCES_FILE (the library's source list, one path a line), also
# fails on a source of the core folders that the list lacks.
#   cmake -DSOURCE_DIR=<root> [-DCORE_SOURCES_FILE=<file>] -P include_rules.cmake
cmake_minimum_required(VERSION 3.16)
set(rules
  "include:"
  "platform:include"
  "model:include,platform"
  "linalg:platform"
  "solver:include,platform,model,linalg"
  "closed_loop:include"
  "interface:include,closed_loop/quolex3_closed_loop.h"
  "tools:include,closed_loop"
  "examples:include"
  "examples/cortex_m7:include,fixtures"
  "fixtures:include"
  "fixtures/newton_system.h:include,fixtures,solver,linalg,model,platform"
  "fixtures/kkt_assembly.h:include,solver,linalg,model,platform"
  "bench:*"
  "fuzz:*"
  "tests:*")
# Only tests/ includes tests/.
set(private_folders tests)
# Folders whose angle-bracket includes must be standard C or C++ headers.
set(standard_only include model linalg solver)
set(c_headers assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h
    locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h
    stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h
    wchar.h wctype.h)
set(generated_public quolex3_config.h)
# Include folders of the libraries' public headers, in search order.
set(public_dirs include closed_loop)

# Rule of a file: the longest rule prefix of its path.
function(rule_of path out_key out_allowed)
  set(best "")
  set(best_allowed "")
  foreach(rule IN LISTS rules)
    string(FIND "${rule}" ":" colon)
    string(SUBSTRING "${rule}" 0 ${colon} key)
    math(EXPR from "${colon} + 1")
    string(SUBSTRING "${rule}" ${from} -1 allowed)
    string(LENGTH "${key}" n)
    string(LENGTH "${best}" nbest)
    string(FIND "${path}" "${key}/" at)
    if((path STREQUAL key OR at EQUAL 0) AND n GREATER nbest)
      set(best "${key}")
      set(best_allowed "${allowed}")
    endif()
  endforeach()
  set(${out_key} "${best}" PARENT_SCOPE)
  string(REPLACE "," ";" best_allowed "${best_allowed}")
  set(${out_allowed} "${best_allowed}" PARENT_SCOPE)
endfunction()

# Is target (a path from the root) within one of the allowed entries?
function(reaches target allowed out)
  set(ok FALSE)
  foreach(a IN LISTS allowed)
    string(FIND "${target}" "${a}/" at)
    if(a STREQUAL "*" OR target STREQUAL a OR at EQUAL 0)
      set(ok TRUE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

set(folders "")
foreach(rule IN LISTS rules)
  string(REGEX REPLACE "[:/].*" "" top "${rule}")
  list(APPEND folders ${top})
endforeach()
list(REMOVE_DUPLICATES folders)
set(globs "")
foreach(top IN LISTS folders)
  foreach(ext h hpp c cpp cc inc)
    list(APPEND globs ${SOURCE_DIR}/${top}/*.${ext})
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${globs})
list(FILTER files EXCLUDE REGEX "/corpus/")

set(found "")
set(checked 0)
foreach(f IN LISTS files)
  rule_of(${f} key allowed)
  if(key STREQUAL "")
    continue()
  endif()
  get_filename_component(dir ${f} DIRECTORY)
  string(REGEX REPLACE "/.*" "" top "${f}")
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    math(EXPR checked "${checked} + 1")
    set(name "")
    set(angle FALSE)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(name ${CMAKE_MATCH_1})
      set(angle TRUE)
      # A header of this project in angle brackets follows the same rules.
      set(own FALSE)
      if(EXISTS ${SOURCE_DIR}/${name} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${name})
        set(own TRUE)
      endif()
      foreach(public IN LISTS public_dirs)
        if(EXISTS ${SOURCE_DIR}/${public}/${name})
          set(own TRUE)
        endif()
      endforeach()
      if(own OR name IN_LIST generated_public)
        set(angle FALSE)
      endif()
    endif()
    if(name STREQUAL "")
      continue()
    endif()
    if(NOT angle)
      if(EXISTS ${SOURCE_DIR}/${dir}/${name} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${dir}/${name})
        get_filename_component(target ${SOURCE_DIR}/${dir}/${name} ABSOLUTE)
        file(RELATIVE_PATH target ${SOURCE_DIR} ${target})
      elseif(EXISTS ${SOURCE_DIR}/${name})
        set(target ${name})
      elseif(name IN_LIST generated_public)
        set(target include/${name})
      else()
        set(target "")  # a header of another package (a host's, a library's)
        foreach(public IN LISTS public_dirs)
          if(target STREQUAL "" AND EXISTS ${SOURCE_DIR}/${public}/${name})
            set(target ${public}/${name})
          endif()
        endforeach()
      endif()
      if(target STREQUAL "")
        if(NOT "*" IN_LIST allowed AND NOT top STREQUAL "interface")
          string(APPEND found "\n  ${f}: ${line}  (not a header of this project)")
        endif()
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" target_top "${target}")
      if(target_top IN_LIST private_folders AND NOT top IN_LIST private_folders)
        string(APPEND found "\n  ${f}: ${line}  (${target_top}/ is included only by ${target_top}/)")
        continue()
      endif()
      reaches(${target} "${key};${allowed}" ok)
      if(NOT ok)
        string(APPEND found "\n  ${f}: ${line}  (${key}/ may include: ${allowed})")
      endif()
    elseif(top IN_LIST standard_only)
      if(name MATCHES "[./]" AND NOT name IN_LIST c_headers)
        string(APPEND found "\n  ${f}: ${line}  (not a standard header)")
      elseif(top STREQUAL "include" AND NOT name IN_LIST c_headers)
        string(APPEND found "\n  ${f}: ${line}  (the public headers are C)")
      endif()
    endif()
  endforeach()
endforeach()
# Every top-level folder with C or C++ sources has a rule (build folders aside).
file(GLOB tops RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES true ${SOURCE_DIR}/*)
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${top} OR top IN_LIST folders OR top MATCHES "^(build|out|\\.)")
    continue()
  endif()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.hpp
       ${SOURCE_DIR}/${top}/*.c ${SOURCE_DIR}/${top}/*.cpp ${SOURCE_DIR}/${top}/*.cc)
  if(sources)
    string(APPEND found "\n  ${top}/: C or C++ sources in a folder without a rule")
  endif()
endforeach()
if(CORE_SOURCES_FILE)
  file(STRINGS ${CORE_SOURCES_FILE} listed)
  foreach(f IN LISTS files)
    if(f MATCHES "^(platform|model|linalg|solver)/[^/]*\\.(c|cpp)$" AND NOT ${SOURCE_DIR}/${f} IN_LIST listed)
      string(APPEND found "\n  ${f}: not in QUOLEX3_CORE_SOURCES (CMakeLists.txt)")
    endif()
  endforeach()
endif()
list(LENGTH files count)
if(count LESS 50 OR checked LESS 200)
  message(FATAL_ERROR "only ${count} files, ${checked} includes found under ${SOURCE_DIR}")
endif()
if(found)
  message(FATAL_ERROR "includes against the layer rules:${found}")
endif()
message(STATUS "${checked} includes of ${count} files follow the layer rules")
