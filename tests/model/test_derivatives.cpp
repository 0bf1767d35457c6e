// SPDX-License-Identifier: BSD-2-Clause
// Analytic gradient and Jacobians against central finite differences of the
// same functions, and completeness and minimality of the patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/model.h"
#include "tests/model/model_eval.h"
#include "fixtures/vehicle_points.h"

namespace {

using quolex3_test::dense_stage;
using quolex3_test::evaluate;
using quolex3_test::in_pattern;
using quolex3_test::vehicle_case;

// Outputs of one stage as a flat vector: cost, phi[0..5], h[0..15].
constexpr int n_out = 1 + 6 + 16;

// Runs the whole callback at the default stage 0, where the dynamics are filled in, and keeps only
// the values. The offsets 1 and 7 fix the output numbering that analytic() and structural()
// decode, so the three must change together.
std::array<double, n_out> values(const std::array<double, 17>& z, const double* p) {
    const dense_stage d = evaluate(z.data(), p);
    std::array<double, n_out> v{};
    v[0] = d.cost;
    for (int i = 0; i < 6; ++i) v[1 + i] = d.phi[i];
    for (int i = 0; i < 16; ++i) v[7 + i] = d.h[i];
    return v;
}

// Analytic derivative of output o with respect to z[j], and the pattern test.
double analytic(const dense_stage& d, int o, int j) {
    // The dense Jacobians are stored column by column, so the row count is the stride. Output 4
    // with j = 10 is phi[3], found at 6 * 10 + 3 = 63.
    if (o == 0) return d.gradient[j];
    if (o < 7) return d.phi_jacobian[6 * j + (o - 1)];
    return d.h_jacobian[16 * j + (o - 7)];
}

// Argument 1 picks the pattern of the derivative; 0 would pick that of the value. The cost pattern
// has a single row, hence row 0.
bool structural(int o, int j) {
    using namespace quolex3;
    if (o == 0) return in_pattern(stage_cost_sparsity(1), 0, j);
    if (o < 7) return in_pattern(stage_dynamics_sparsity(1), o - 1, j);
    return in_pattern(stage_inequalities_sparsity(1), o - 7, j);
}

struct difference {
    std::array<double, n_out> derivative;  // Richardson-extrapolated central difference
    std::array<double, n_out> change;      // f(z + h) - f(z - h)
    // The full step, before halving; the test scales its rounding allowance with it.
    double step;
};

// Takes z by value and perturbs copies of it, so the caller's point is never moved.
difference central_difference(std::array<double, 17> z, const double* p, int j) {
    // Relative for large entries, with a floor of 1e-4: z[j] = 50 gives 5e-3, z[j] = 0.2 gives
    // 1e-4.
    const double step = 1e-4 * std::max(1.0, std::fabs(z[j]));
    auto central = [&](double hs, std::array<double, n_out>& change) {
        std::array<double, 17> zp = z, zm = z;
        zp[j] += hs;
        zm[j] -= hs;
        const auto fp = values(zp, p), fm = values(zm, p);
        std::array<double, n_out> d{};
        for (int o = 0; o < n_out; ++o) {
            change[o] = fp[o] - fm[o];
            // Divides by the distance between the two points as rounded, not by 2 * hs, since z[j]
            // + hs is seldom exact.
            d[o] = change[o] / ((z[j] + hs) - (z[j] - hs));
        }
        return d;
    };
    difference r;
    r.step = step;
    std::array<double, n_out> unused;
    const auto d1 = central(step, r.change);
    const auto d2 = central(step / 2, unused);
    // Halving the step quarters the leading error e of a central difference, so (4 * (D + e / 4) -
    // (D + e)) / 3 leaves D.
    for (int o = 0; o < n_out; ++o) r.derivative[o] = (4 * d2[o] - d1[o]) / 3;
    return r;
}

class DerivativesAtVehiclePoint : public ::testing::TestWithParam<vehicle_case> {};

TEST_P(DerivativesAtVehiclePoint, AgreeWithFiniteDifferencesAndPatternsAreComplete) {
    const vehicle_case& c = GetParam();
    const auto z = quolex3_test::stage_vector(c);
    const dense_stage d = evaluate(z.data(), c.p.data());
    const auto f0 = values(z, c.p.data());
    double worst = 0;
    for (int j = 0; j < 17; ++j) {
        const difference fd = central_difference(z, c.p.data(), j);
        for (int o = 0; o < n_out; ++o) {
            const double a = analytic(d, o, j);
            if (!structural(o, j)) {
                // Exact zero is the right demand here: an output that does not depend on z[j] is
                // computed from the same numbers on both sides. The analytic entry must be 0 too,
                // because dense_stage starts zeroed and the callback leaves positions outside the
                // pattern alone.
                EXPECT_EQ(fd.change[o], 0.0) << "output " << o << " moves with z[" << j
                                             << "] outside the pattern";
                EXPECT_EQ(a, 0.0);
                continue;
            }
            // Mixed test: relative 1e-6, plus the rounding noise of the difference
            // quotient, which decides only for entries tiny against their output.
            const double noise =
                8 * 2.2e-16 * std::max(1.0, std::fabs(f0[o])) / fd.step;
            // With an output of size 1 or less and a step of 1e-4, noise is about 1.8e-11.
            const double err = std::fabs(a - fd.derivative[o]);
            EXPECT_LE(err, 1e-6 * std::fabs(a) + noise)
                << "output " << o << ", z[" << j << "]: analytic " << a
                << ", finite difference " << fd.derivative[o];
            // Only entries above 1e7 times the noise count, about 1.8e-4 in that example; below it
            // the ratio would show rounding rather than derivative error. The figure is printed,
            // not asserted.
            if (std::fabs(a) > 1e7 * noise) worst = std::max(worst, err / std::fabs(a));
        }
    }
    std::printf("%s: worst relative error of the entries above the noise %.2e\n", c.name, worst);
}

INSTANTIATE_TEST_SUITE_P(VehicleCases, DerivativesAtVehiclePoint,
                         ::testing::ValuesIn(quolex3_test::vehicle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pattern entry is nonzero at some realistic point: no pattern holds a
// position that is zero throughout.
TEST(Patterns, EveryEntryIsNonzeroSomewhere) {
    // Flags gather over all cases, since a structural entry may happen to be zero at a single
    // point.
    std::array<bool, 17> grad_seen{};
    std::array<bool, 102> phi_seen{};
    std::array<bool, 272> h_seen{};
    for (const vehicle_case& c : quolex3_test::vehicle_cases()) {
        const auto z = quolex3_test::stage_vector(c);
        const dense_stage d = evaluate(z.data(), c.p.data());
        for (int e = 0; e < 17; ++e) grad_seen[e] = grad_seen[e] || d.gradient[e] != 0;
        for (int e = 0; e < 102; ++e) phi_seen[e] = phi_seen[e] || d.phi_jacobian[e] != 0;
        for (int e = 0; e < 272; ++e) h_seen[e] = h_seen[e] || d.h_jacobian[e] != 0;
    }
    for (int j = 0; j < 17; ++j) {
        // Equality checks both directions: a pattern position never seen nonzero fails, and so
        // does a nonzero seen outside the pattern.
        EXPECT_EQ(grad_seen[j], in_pattern(quolex3::stage_cost_sparsity(1), 0, j)) << j;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(phi_seen[6 * j + i], in_pattern(quolex3::stage_dynamics_sparsity(1), i, j))
                << i << "," << j;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(h_seen[16 * j + i], in_pattern(quolex3::stage_inequalities_sparsity(1), i, j))
                << i << "," << j;
    }
}

}  // namespace
