// SPDX-License-Identifier: BSD-2-Clause
// The solver's own sine, cosine, arctangent and power: plain IEEE double
// arithmetic in a fixed order, integer argument reduction and literal
// tables, so every conforming platform (no contraction, no extended
// precision) gives the same bits. Each stays within 1 ulp of the exact
// value over the whole double range and treats +-0, subnormals, +-Inf and
// NaN as C's functions do.
#pragma once

namespace quolex3 {

double portable_sin(double x);
double portable_cos(double x);
double portable_atan(double x);
// pow(x, 1.5) takes a faster compensated x * sqrt(x), as accurate.
double portable_pow(double x, double y);

}  // namespace quolex3
