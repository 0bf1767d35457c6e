/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * solver_QUOLEX3 math: the elementary functions the solver and its model
 * compute with, for code that must compute as they do (a plant simulation,
 * a test harness generating inputs). Usable from C and C++.
 *
 * A library built with QUOLEX3_PORTABLE_MATH=ON (CMake option; the package
 * then defines QUOLEX3_PORTABLE_MATH for its users and sets the variable
 * solver_QUOLEX3_PORTABLE_MATH) computes with its own functions: plain IEEE
 * double arithmetic in a fixed order, within 1 ulp of the exact value over
 * the whole double range, C's results for +-0, subnormals, +-Inf and NaN,
 * and the same bits on every platform that rounds double operations to
 * nearest without contraction or extended precision. Otherwise these are
 * the platform's sin, cos, atan and pow.
 */
#ifndef SOLVER_QUOLEX3_MATH_H
#define SOLVER_QUOLEX3_MATH_H

#include "quolex3_config.h"

#ifdef __cplusplus
extern "C" {
#endif

double solver_QUOLEX3_sin(double x);
double solver_QUOLEX3_cos(double x);
double solver_QUOLEX3_atan(double x);
double solver_QUOLEX3_pow(double x, double y);

/* 1 when the library computes with its own functions, 0 with the platform's. */
int solver_QUOLEX3_portable_math(void);

#ifdef __cplusplus
}
#endif

#endif /* SOLVER_QUOLEX3_MATH_H */
