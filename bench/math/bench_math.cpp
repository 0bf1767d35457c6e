// SPDX-License-Identifier: BSD-2-Clause
// Time per call of each portable function and of the platform's on the same
// 4096 arguments (a throughput loop: the calls are independent). Compare the
// pairs of one run, e.g.
//   bench_math --benchmark_filter=sin_model
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "platform/portable_math.h"

namespace {

constexpr int n = 4096;

struct arguments {
    std::array<double, n> x, y;
};

enum class range { model, wide };

// Model: angles in [-4, 4] for sin and cos, tyre-curve and kinematic ratios
// (|x| from 1e-6 to 1e4) for atan; wide: |x| from 1e-3 to 1e7 (all three
// argument reductions), and 1e-6 to 1e6 for atan.
arguments angles(range r) {
    std::mt19937_64 g(7);
    arguments a{};
    for (int i = 0; i < n; ++i) {
        a.x[i] = r == range::model ? std::uniform_real_distribution<double>(-4.0, 4.0)(g)
                                   : std::pow(10.0, std::uniform_real_distribution<double>(-3, 7)(g));
        a.y[i] = std::pow(10.0, std::uniform_real_distribution<double>(r == range::model ? -6 : -6,
                                                                       r == range::model ? 4 : 6)(g));
        if (g() & 1u) a.y[i] = -a.y[i];
    }
    return a;
}

// pow: the barrier parameter and residuals with 1.5 or 0.8, the iteration
// count with 1/3, or x in [1e-3, 1e3] with y in [-20, 20].
arguments powers(int kind) {
    std::mt19937_64 g(8);
    arguments a{};
    for (int i = 0; i < n; ++i) {
        switch (kind) {
            case 0: a.x[i] = std::pow(10.0, std::uniform_real_distribution<double>(-12, 1)(g)); a.y[i] = 1.5; break;
            case 1: a.x[i] = std::pow(10.0, std::uniform_real_distribution<double>(-16, 1)(g)); a.y[i] = 0.8; break;
            case 2: a.x[i] = static_cast<double>(1 + g() % 500); a.y[i] = 1.0 / 3.0; break;
            default:
                a.x[i] = std::pow(10.0, std::uniform_real_distribution<double>(-3, 3)(g));
                a.y[i] = std::uniform_real_distribution<double>(-20, 20)(g);
        }
    }
    return a;
}

// sin and cos on the x arguments, atan on the y ones.
void unary(benchmark::State& state, double (*f)(double), range r, bool on_y) {
    const arguments a = angles(r);
    const std::array<double, n>& v = on_y ? a.y : a.x;
    for (auto _ : state)
        for (double x : v) benchmark::DoNotOptimize(f(x));
    state.SetItemsProcessed(state.iterations() * n);
}

void binary(benchmark::State& state, double (*f)(double, double), int kind) {
    const arguments a = powers(kind);
    for (auto _ : state)
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(f(a.x[i], a.y[i]));
    state.SetItemsProcessed(state.iterations() * n);
}

double glibc_sin(double x) { return std::sin(x); }
double glibc_cos(double x) { return std::cos(x); }
double glibc_atan(double x) { return std::atan(x); }
double glibc_pow(double x, double y) { return std::pow(x, y); }

}  // namespace

// Both through a function pointer: neither is inlined into the loop.
BENCHMARK_CAPTURE(unary, sin_model_portable, quolex3::portable_sin, range::model, false);
BENCHMARK_CAPTURE(unary, sin_model_platform, glibc_sin, range::model, false);
BENCHMARK_CAPTURE(unary, sin_wide_portable, quolex3::portable_sin, range::wide, false);
BENCHMARK_CAPTURE(unary, sin_wide_platform, glibc_sin, range::wide, false);
BENCHMARK_CAPTURE(unary, cos_model_portable, quolex3::portable_cos, range::model, false);
BENCHMARK_CAPTURE(unary, cos_model_platform, glibc_cos, range::model, false);
BENCHMARK_CAPTURE(unary, cos_wide_portable, quolex3::portable_cos, range::wide, false);
BENCHMARK_CAPTURE(unary, cos_wide_platform, glibc_cos, range::wide, false);
BENCHMARK_CAPTURE(unary, atan_model_portable, quolex3::portable_atan, range::model, true);
BENCHMARK_CAPTURE(unary, atan_model_platform, glibc_atan, range::model, true);
BENCHMARK_CAPTURE(unary, atan_wide_portable, quolex3::portable_atan, range::wide, true);
BENCHMARK_CAPTURE(unary, atan_wide_platform, glibc_atan, range::wide, true);
BENCHMARK_CAPTURE(binary, pow_1_5_portable, quolex3::portable_pow, 0);
BENCHMARK_CAPTURE(binary, pow_1_5_platform, glibc_pow, 0);
BENCHMARK_CAPTURE(binary, pow_0_8_portable, quolex3::portable_pow, 1);
BENCHMARK_CAPTURE(binary, pow_0_8_platform, glibc_pow, 1);
BENCHMARK_CAPTURE(binary, pow_third_portable, quolex3::portable_pow, 2);
BENCHMARK_CAPTURE(binary, pow_third_platform, glibc_pow, 2);
BENCHMARK_CAPTURE(binary, pow_general_portable, quolex3::portable_pow, 3);
BENCHMARK_CAPTURE(binary, pow_general_platform, glibc_pow, 3);
