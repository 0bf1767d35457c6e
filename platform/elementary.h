// SPDX-License-Identifier: BSD-2-Clause
// The elementary functions of the model and the solver. By default the
// platform's (<cmath>); with QUOLEX3_PORTABLE_MATH the project's own, which
// give the same bits on every platform (platform/portable_math.h).
#pragma once

#include <cmath>

#include "quolex3_config.h"

#ifdef QUOLEX3_PORTABLE_MATH
#include "platform/portable_math.h"
#endif

namespace quolex3::elementary {

#ifdef QUOLEX3_PORTABLE_MATH
inline double sin(double x) { return portable_sin(x); }
inline double cos(double x) { return portable_cos(x); }
inline double atan(double x) { return portable_atan(x); }
inline double pow(double x, double y) { return portable_pow(x, y); }
#else
inline double sin(double x) { return std::sin(x); }
inline double cos(double x) { return std::cos(x); }
inline double atan(double x) { return std::atan(x); }
inline double pow(double x, double y) { return std::pow(x, y); }
#endif

}  // namespace quolex3::elementary
