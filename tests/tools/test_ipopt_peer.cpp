// SPDX-License-Identifier: BSD-2-Clause
// The IPOPT reference: its Lagrangian Hessian (central differences of the
// analytic gradients) has the declared structure and matches second
// differences of the Lagrangian itself, and both IPOPT modes solve a real
// case to the same feasible answer.
#include <gtest/gtest.h>

#include <cmath>

#include <solver_QUOLEX3.h>

#include "ipopt_peer.h"
#include "quolex3_closed_loop.h"

namespace {

namespace cl = quolex3::closed_loop;

// One point shared by the analytic and the differenced side. Its entries run from 1e-3 to 82,
// which is why the tests below scale their steps and tolerances.
const double cornering_z[17] = {1e-3, 2e-3, 1e-3, 1e-2, 1e-2, 0.01, 0.01, 0.01, 0.3, 0.05,
                                0.06, 0.05, 82.0, 79.5, -0.02, 22.0, 0.35};
const double cornering_p[5] = {0.3, 0.05, 0.06, 1000.0, 0.1};
// Fixed weights, not multipliers of a solved problem: both sides of the comparison use the same
// ones, so the point need not be optimal.
const double lambda_dyn[6] = {0.3, -1.2, 0.8, 40.0, -3.0, 25.0};
const double lambda_ineq[16] = {0.5, 0.1, 0.0, 0.7, 0.2, 0.0, 0.4, 0.9,
                                0.0, 0.3, 1.0, 0.0, 0.6, 0.0, 0.2, 0.8};

// Sums objective, weighted dynamics and weighted inequalities as f + lambda_dyn * phi +
// lambda_ineq * h. The signs and the unit weight on f must agree with the call to
// stage_lagrangian_hessian below, which passes 1.0 for the objective.
double lagrangian(int k, const double* z) {
    double f = 0, phi[6] = {}, h[16] = {};
    // Stage 9 is the last and has no successor, so it gets no phi buffer and the sum below skips
    // the dynamics.
    solver_QUOLEX3_stage_eval(z, nullptr, nullptr, cornering_p, &f, nullptr, k < 9 ? phi : nullptr,
                              nullptr, h, nullptr, nullptr, k, 0, 0);
    double l = f;
    for (int i = 0; i < 6 && k < 9; ++i) l += lambda_dyn[i] * phi[i];
    for (int i = 0; i < 16; ++i) l += lambda_ineq[i] * h[i];
    return l;
}

class LagrangianHessian : public ::testing::TestWithParam<int> {};

TEST_P(LagrangianHessian, StructureAndSecondDifferences) {
    const int k = GetParam();
    const auto H = quolex3::stage_lagrangian_hessian(k, cornering_z, cornering_p, 1.0, lambda_dyn,
                                                     lambda_ineq);
    double scale = 0;
    for (double v : H) scale = std::max(scale, std::fabs(v));
    for (int c = 0; c < 17; ++c)
        for (int r = 0; r < 17; ++r) {
            const double v = H[17 * c + r];
            EXPECT_EQ(v, H[17 * r + c]);
            // At stage 0 entries 11 to 16 are the given initial state, so an undeclared entry is
            // checked there only within the first 11 rows and columns.
            if (!quolex3::hessian_structural(k, r, c) && (k > 0 || (r < 11 && c < 11))) {
                EXPECT_LT(std::fabs(v), 1e-7 * scale) << "(" << r << ", " << c << ")";
            }
        }
    // Second differences of L itself on the nonlinear block.
    const int entries[] = {10, 12, 13, 14, 15, 16};
    for (int a : entries)
        for (int b : entries) {
            // At stage 0 this leaves the single pair (10, 10).
            if (k == 0 && (a > 10 || b > 10)) continue;
            // The step grows with the entry but not below 1e-4: z[12] = 82 moves by 8.2e-3, z[14]
            // = -0.02 by 1e-4.
            const double ha = 1e-4 * std::max(1.0, std::fabs(cornering_z[a]));
            const double hb = 1e-4 * std::max(1.0, std::fabs(cornering_z[b]));
            auto at = [&](double sa, double sb) {
                double z[17];
                std::copy(cornering_z, cornering_z + 17, z);
                z[a] += sa * ha;
                z[b] += sb * hb;
                return lagrangian(k, z);
            };
            // The four-point formula also serves the diagonal. For a == b both shifts add up,
            // giving (L(z+2h) - 2 L(z) + L(z-2h)) / (4 h^2), a plain second difference with step
            // 2h.
            const double d2 = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * ha * hb);
            EXPECT_NEAR(H[17 * b + a], d2, 1e-3 * (1 + std::fabs(d2)) + 1e-6 * scale)
                << "(" << a << ", " << b << ")";
        }
}

// The first stage, an inner one and the last, since the first has a smaller block and the last no
// dynamics.
INSTANTIATE_TEST_SUITE_P(Stages, LagrangianHessian, ::testing::Values(0, 4, 9));

solver_QUOLEX3_params straight_running() {
    solver_QUOLEX3_params p{};
    const auto x = cl::rolling_state(22.2);
    const cl::driver_request r{0.08, 0.0, 0.02};
    cl::fill_params(p, cl::initial_plan(x, r), x, r, cl::mpc_settings{});
    return p;
}

TEST(IpoptPeer, BothModesReachTheSameFeasibleAnswer) {
    const auto p = straight_running();
    const auto ex = quolex3::ipopt_solve(p, quolex3::ipopt_hessian::exact);
    const auto lm = quolex3::ipopt_solve(p, quolex3::ipopt_hessian::limited_memory);
    ASSERT_TRUE(ex.converged) << ex.status;
    ASSERT_TRUE(lm.converged) << lm.status;
    EXPECT_LT(ex.max_violation, 1e-7);
    EXPECT_LT(lm.max_violation, 1e-7);
    EXPECT_NEAR(ex.objective, lm.objective, 1e-6 * std::max(1.0, std::fabs(ex.objective)));
    for (int k = 0; k < 10; ++k)
        for (int j = 8; j < 17; ++j)
            EXPECT_NEAR(ex.solution[17 * k + j], lm.solution[17 * k + j], 1e-5) << k << ", " << j;
    // Compared exactly, not to a tolerance: the first stage's state must be xinit itself.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(ex.solution[11 + j], p.xinit[j]);
    EXPECT_GT(ex.iterations, 0);
    EXPECT_LT(ex.iterations, lm.iterations + 1000);
}

// The violation measure sees each kind of constraint.
TEST(IpoptPeer, ConstraintViolationSeesDynamicsLimitsAndBounds) {
    const auto p = straight_running();
    const auto ex = quolex3::ipopt_solve(p, quolex3::ipopt_hessian::exact);
    ASSERT_TRUE(ex.converged);
    auto v = ex.solution;
    v[17 * 3 + 15] += 0.01;  // speed of stage 3 off its dynamics
    EXPECT_GE(quolex3::constraint_violation(p, v), 0.01 - 1e-9);
    EXPECT_LT(quolex3::constraint_violation(p, v), 0.05);
    // Start again from the solution, so that each check sees one broken constraint only.
    v = ex.solution;
    v[17 * 5 + 8] = 1.25;  // throttle above its bound
    EXPECT_GE(quolex3::constraint_violation(p, v), 0.25 - 1e-9);
    v = ex.solution;
    // With z5 = 1e-6 the right-hand side is 0, so the 0.05 offset is the whole violation. Each
    // stage has five parameters, hence p0 of stage 2 is all_parameters[10].
    v[17 * 2 + 5] = 1e-6;  // throttle slack too small for |z8 - p0| <= z5 - 1e-6
    v[17 * 2 + 8] = p.all_parameters[10] + 0.05;
    EXPECT_GE(quolex3::constraint_violation(p, v), 0.05 - 1e-6);
}

}  // namespace
