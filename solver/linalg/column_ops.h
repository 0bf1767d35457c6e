// Element-wise operations on a range [lo, N) of a fixed-size column, two
// entries at a time. Every entry is computed exactly as in the plain scalar
// loop (no contraction, no reordering), so the results are those of the loop.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

namespace quolex3 {

typedef double double_pair __attribute__((vector_size(16)));

inline double_pair load_pair(const double* p) {
    double_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_pair(double* p, double_pair v) { std::memcpy(p, &v, sizeof v); }

// y_j := y_j - s x_j.
template <int N>
inline void sub_scaled(double* y, const double* x, double s, int lo) {
    const double_pair sv = {s, s};
    int j = lo;
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(y + j) - sv * load_pair(x + j));
    if (j < N) y[j] = y[j] - s * x[j];
}

// y_j := y_j / d.
template <int N>
inline void divide_by(double* y, double d, int lo) {
    const double_pair dv = {d, d};
    int j = lo;
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(y + j) / dv);
    if (j < N) y[j] = y[j] / d;
}

// y_j := x_j d.
template <int N>
inline void scaled_copy(double* y, const double* x, double d, int lo) {
    const double_pair dv = {d, d};
    int j = lo;
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(x + j) * dv);
    if (j < N) y[j] = x[j] * d;
}

// Largest |x_j|, starting from 0; NaN as soon as one x_j is NaN.
template <int N>
inline double abs_max(const double* x, int lo) {
    double m = 0.0;
    bool nan_seen = false;
    for (int j = lo; j < N; ++j) {
        const double v = std::fabs(x[j]);
        m = v > m ? v : m;
        nan_seen = nan_seen | (v != v);
    }
    return nan_seen ? std::numeric_limits<double>::quiet_NaN() : m;
}

}  // namespace quolex3
