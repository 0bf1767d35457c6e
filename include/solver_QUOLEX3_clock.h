/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * Clock hook of solver_QUOLEX3 for targets without an operating system.
 *
 * The solver times its solves (solvetime, fevalstime) and enforces the time
 * budget with a monotonic counter. By default that is the operating system's
 * clock (CLOCK_MONOTONIC, or the performance counter on Windows). A library
 * built with the CMake option QUOLEX3_USER_CLOCK (macro of the same name)
 * calls these two functions instead; the application defines them, for
 * example over a cycle counter or a hardware timer.
 *
 * Only differences of two readings are used, taken modulo 2^B where B is
 * QUOLEX3_USER_CLOCK_BITS at the library's build (default 64): a counter of
 * B bits may be returned as it is and wrap, as long as one solve lasts less
 * than one period. Both functions are called from inside the solve: they must
 * not block, allocate or throw, and must be safe from the threads that solve.
 */
#ifndef SOLVER_QUOLEX3_CLOCK_H
#define SOLVER_QUOLEX3_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Current reading of the counter. */
uint64_t solver_QUOLEX3_clock_ticks(void);

/* Counts per second of the counter; 0 is taken as 1 (times in counts). */
uint64_t solver_QUOLEX3_clock_frequency(void);

#ifdef __cplusplus
}
#endif

#endif
