# SPDX-License-Identifier: BSD-2-Clause
# Compile flags of the solver and of everything built beside it, by compiler.
# The results are a contract of bits: every double operation is rounded once
# to IEEE double, in source order. So:
#   - no contraction into fused multiply-adds, never fast-math;
#   - 32-bit x86: SSE2 arithmetic, never the x87 unit (extended precision);
#   - C++17 or later (a caller's CMAKE_CXX_STANDARD of 17 or later is kept).
#
# quolex3_compile_flags() applies them to the calling directory and below;
# QUOLEX3_GNU_CXX_FLAGS holds them as one string for a GCC-style driver that
# CMake does not run itself (mkoctfile).
include_guard(GLOBAL)

# C++ standard: 17 unless the caller chose a later one.
macro(quolex3_cxx_standard)
  if(NOT DEFINED CMAKE_CXX_STANDARD)
    set(CMAKE_CXX_STANDARD 17)
  elseif(CMAKE_CXX_STANDARD MATCHES "^(98|11|14)$")
    message(FATAL_ERROR "solver_QUOLEX3 needs C++17 or later; CMAKE_CXX_STANDARD is "
                        "${CMAKE_CXX_STANDARD}")
  endif()
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
endmacro()

# A 32-bit x86 target (the processor name says x86 and pointers are 4 bytes).
function(quolex3_is_x86_32 out)
  set(result FALSE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64|amd64)$")
    set(result TRUE)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Optimisation of release builds (GCC, Clang): -O3 only reorders independent
# work (lanes, unrolling), so the bits are those of -O2. The one place it is set.
set(QUOLEX3_OPTIMISATION "-O3")

set(QUOLEX3_GNU_CXX_FLAGS "${QUOLEX3_OPTIMISATION} -ffp-contract=off -Wall -Wextra -Wno-psabi")

# Applies the flags to the current directory (and those added after it).
macro(quolex3_compile_flags)
  quolex3_cxx_standard()
  quolex3_is_x86_32(quolex3_x86_32)
  if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC" OR MSVC)
    # MSVC: /fp:precise keeps IEEE double rounding; from Visual Studio 2022
    # it contracts only under /fp:contract. Older versions may contract under
    # /fp:precise, /fp:strict never does. clang-cl takes the GNU option too.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options(/fp:precise /clang:-ffp-contract=off)
    elseif(MSVC_VERSION LESS 1930)
      add_compile_options(/fp:strict)
    else()
      add_compile_options(/fp:precise)
    endif()
    add_compile_options(/W3 /Zc:__cplusplus)
    if(quolex3_x86_32)
      add_compile_options(/arch:SSE2)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang|IntelLLVM)$")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "IntelLLVM")
      add_compile_options(-fp-model=precise)  # its default model is fast
    endif()
    add_compile_options(-ffp-contract=off -Wall -Wextra)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC notes that 4-lane vectors pass differently with and without AVX;
      # the kernels' lane functions are inline, so no call crosses that line.
      add_compile_options(-Wno-psabi)
    endif()
    if(quolex3_x86_32)
      add_compile_options(-msse2 -mfpmath=sse)
    endif()
    foreach(lang C CXX)
      set(CMAKE_${lang}_FLAGS_RELEASE "${QUOLEX3_OPTIMISATION}")
      set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${QUOLEX3_OPTIMISATION} -g")
    endforeach()
  else()
    message(WARNING "solver_QUOLEX3: no known flags for ${CMAKE_CXX_COMPILER_ID} that forbid "
                    "fused multiply-adds and fast math; check its documentation, the results "
                    "depend on it")
  endif()
endmacro()

# Links libm to target where the platform has it apart from the C library.
function(quolex3_link_libm target scope)
  if(NOT DEFINED QUOLEX3_HAVE_LIBM)
    include(CheckLibraryExists)
    check_library_exists(m sqrt "" QUOLEX3_HAVE_LIBM)
  endif()
  if(QUOLEX3_HAVE_LIBM)
    target_link_libraries(${target} ${scope} m)
  endif()
endfunction()
