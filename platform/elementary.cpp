// SPDX-License-Identifier: BSD-2-Clause
// The public entry points of the solver's elementary functions.
#include "platform/elementary.h"

#include <solver_QUOLEX3_math.h>

// Exports the inline functions of quolex3::elementary under unmangled C names, passing arguments
// and results through unchanged, so the build setting alone picks the implementation.
extern "C" double solver_QUOLEX3_sin(double x) { return quolex3::elementary::sin(x); }
extern "C" double solver_QUOLEX3_cos(double x) { return quolex3::elementary::cos(x); }
extern "C" double solver_QUOLEX3_atan(double x) { return quolex3::elementary::atan(x); }
extern "C" double solver_QUOLEX3_pow(double x, double y) { return quolex3::elementary::pow(x, y); }

// Tests the same macro that elementary.h switches on, so the answer matches what the four
// functions above run: 1 for the project's own, 0 for <cmath>.
extern "C" int solver_QUOLEX3_portable_math(void) {
#ifdef QUOLEX3_PORTABLE_MATH
    return 1;
#else
    return 0;
#endif
}
