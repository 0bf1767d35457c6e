// SPDX-License-Identifier: BSD-2-Clause
// The initial point pinned on small fixtures and realistic scenarios: the
// interior projection, the state before the first iteration, the multiplier
// safeguard, and the stage evaluation's check of the Hessian blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "linalg/column_ops.h"
#include "solver/iteration.h"
#include "fixtures/scenarios.h"
#include "tests/solver/solver_support.h"

namespace {

using namespace quolex3;
namespace sc = quolex3_scenarios;

// The interval, the start value, and the value project_interior must leave in its place.
struct projection_case {
    double lower, upper, value, expected;
};

TEST(ProjectInterior, MarginsAndCaps) {
    // The expected values fit a margin of 0.01 * max(1, |bound|), capped at 0.01 * (upper -
    // lower). For [-10, 180] that gives 0.1 below and 1.8 above; for [1e-8, 10] the cap of
    // 0.0999999999 beats 0.1 at the upper bound. Infinite values land on the same margins as
    // finite ones outside the interval.
    const projection_case cases[] = {
        {0.0, 1.0, 0.0, 0.01},
        {0.0, 1.0, 1.0, 0.99},
        {0.0, 1.0, 0.5, 0.5},
        {0.0, 1.0, 0.01, 0.01},               // exactly at the margin stays
        {1e-8, 10.0, 0.0, 1e-8 + 0.01},
        {1e-8, 10.0, 10.0, 10.0 - 0.0999999999},
        {-10.0, 180.0, -10.0, -10.0 + 0.1},
        {-10.0, 180.0, 200.0, 180.0 - 1.8},
        {-10.0, 180.0, solver_test::inf, 180.0 - 1.8},
        {-10.0, 180.0, -solver_test::inf, -10.0 + 0.1},
    };
    for (const projection_case& c : cases) {
        double v = c.value;
        project_interior(&v, 1, &c.lower, &c.upper);
        // Exact equality, so the table spells out sums such as 1e-8 + 0.01 to get the same
        // rounding.
        EXPECT_EQ(v, c.expected) << "[" << c.lower << ", " << c.upper << "] " << c.value;
    }
    // A NaN has to come through as NaN; turned into a bound it would pass for a valid start.
    double v = solver_test::nan_value;
    const double l = 0.0, u = 1.0;
    project_interior(&v, 1, &l, &u);
    EXPECT_TRUE(std::isnan(v));
}

// Each test builds the initial point in a workspace of its own.
class InitialPoint : public ::testing::Test {
protected:
    // Clears info first, so what a test reads there comes from this call; ws keeps whatever an
    // earlier call in the same test left.
    phase_status initial_point(const solver_QUOLEX3_params& p, solver_QUOLEX3_stage_eval_fn f) {
        info = solver_QUOLEX3_info{};
        return set_initial_point(ws, p, info, f);
    }
    workspace ws{};
    solver_QUOLEX3_info info{};
};

TEST_F(InitialPoint, StateBeforeTheFirstIteration) {
    solver_QUOLEX3_params p = sc::make_params(sc::table[6]);
    // x0 holds 17 entries per stage, so index 25 is entry 8 of stage 1, whereas ws.z is addressed
    // through stage_offset.
    p.x0[17 + 8] = 5.0;  // throttle of stage 1 above its bound
    ASSERT_EQ(initial_point(p, solver_QUOLEX3_stage_eval), phase_status::in_progress);
    EXPECT_EQ(ws.z[stage_offset(1) + 8], 0.99);
    EXPECT_EQ(info.mu, 0.1);
    EXPECT_EQ(ws.filter_count, 1);
    EXPECT_EQ(ws.filter_theta[0], 1e11);
    EXPECT_EQ(ws.filter_psi[0], 1e11);
    EXPECT_EQ(ws.best.res_eq + ws.best.res_ineq + ws.best.rcompnorm + ws.best.rsnorm, 4000.0);
    for (int k = 0; k < n_stages; ++k) {
        EXPECT_EQ(ws.skip[k], 0);
        for (int i = 0; i < stage_size(k); ++i) {
            EXPECT_EQ(ws.B[k][assembly_index(i, i)], initial_hessian_diagonal[i]);
        }
        // Slacks move off h only where h lies outside the interior band of its limits.
        for (int i = 0; i < n_ineq_stage; ++i) {
            const int j = ineq_offset(k) + i;
            // The expected slack is h put through the same projection: inside the band v stays
            // equal to h, outside it moves to the margin.
            double v = ws.h[j];
            project_interior(&v, 1, &ineq_lb[i], &ineq_ub[i]);
            EXPECT_EQ(ws.s[j], v);
        }
    }
    for (double l : ws.lam.hu) ASSERT_EQ(l, 1.0);
    // An estimate that had been dropped would be all zeros and still meet the upper limit, so the
    // lower one shows it was kept.
    EXPECT_GT(abs_max_skip_nan<n_dyn>(ws.nu), 0.0);
    EXPECT_LE(abs_max_skip_nan<n_dyn>(ws.nu), 1000.0);
}

TEST_F(InitialPoint, OversizedMultiplierEstimateIsDropped) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[6]);
    // Selects the fault that faulty_stage_eval applies, so it must come before the call. Dropping
    // the estimate is not a failure: the status stays in_progress, and both nu and y become zero.
    solver_test::reset(solver_test::fault::scaled_gradient, 0);
    ASSERT_EQ(initial_point(p, solver_test::faulty_stage_eval), phase_status::in_progress);
    for (double v : ws.nu) ASSERT_EQ(v, 0.0);
    for (double v : ws.y) ASSERT_EQ(v, 0.0);
}

TEST_F(InitialPoint, GuessStatesOfStageZeroAreIgnored) {
    solver_QUOLEX3_params p = sc::make_params(sc::table[2]);
    solver_QUOLEX3_output a{}, b{};
    solver_QUOLEX3_info ia{}, ib{};
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &a, &ia, nullptr, solver_QUOLEX3_stage_eval), 1);
    // Entries 11 to 16 follow the 11 free variables of stage 0. Equal iteration counts show that
    // the path of the solve, not just its result, ignores them.
    for (int i = 11; i < 17; ++i) p.x0[i] = 1e6;
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &b, &ib, nullptr, solver_QUOLEX3_stage_eval), 1);
    EXPECT_TRUE(solver_test::same_output(a, b));
    EXPECT_EQ(ia.it, ib.it);
}

// The stage evaluation from an initial point.
class EvaluateStages : public InitialPoint {};

TEST_F(EvaluateStages, HessianApproximationsTakePartInTheCheck) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[0]);
    ASSERT_EQ(initial_point(p, solver_QUOLEX3_stage_eval), phase_status::in_progress);
    EXPECT_TRUE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, true));
    // Packed storage of 11 variables takes 11 * 12 / 2 = 66 entries, 0 to 65, so this NaN sits
    // just past the block and must not count.
    ws.B[0][packed_size(n_free_stage0)] = solver_test::nan_value;  // beyond stage 0's 66 entries
    EXPECT_TRUE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, true));
    ws.B[4][7] = solver_test::nan_value;
    EXPECT_FALSE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, true));
    // The NaN in stage 4 is still there; with the last argument false the blocks are left out of
    // the check.
    EXPECT_TRUE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, false));
}

}  // namespace
