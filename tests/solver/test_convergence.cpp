// SPDX-License-Identifier: BSD-2-Clause
// The convergence test on a hand-set iterate: the strict tolerances, the
// first iteration and negative gaps, the best iterate and the iteration limit.
#include <gtest/gtest.h>

#include "solver/iteration.h"
#include "tests/solver/solver_support.h"
#include "tests/solver/workspace_fixture.h"

namespace {

using namespace quolex3;

// An iterate inside every bound with tiny bound multipliers, so that every
// product is far below 1e-6; the measures are then set by hand.
class Convergence : public ::testing::Test {
protected:
    void SetUp() override {
        solver_test::set_interior_iterate(ws, 1e-12);
        ws.best = best_record{1000.0, 1000.0, 1000.0, 1000.0};
        info = solver_QUOLEX3_info{};
        info.it = 1;
        info.res_eq = 1e-7;
        info.res_ineq = 1e-7;
        info.rsnorm = 1e-6;
        out = solver_test::sentinel_output();
    }
    phase_status test() { return test_convergence(ws, params, info, out); }
    workspace ws;
    solver_QUOLEX3_params params{};
    solver_QUOLEX3_info info;
    solver_QUOLEX3_output out;
};

TEST_F(Convergence, OptimalOnlyWithEveryMeasureStrictlyBelowItsTolerance) {
    EXPECT_EQ(test(), phase_status::optimal);
    EXPECT_FALSE(solver_test::same_output(out, solver_test::sentinel_output()));
    EXPECT_LT(info.rcompnorm, 1e-9);

    struct measure_case {
        double solver_QUOLEX3_info::*field;
        double at_tolerance, below;
    };
    const measure_case cases[] = {
        {&solver_QUOLEX3_info::res_eq, 1e-6, 0.99e-6},
        {&solver_QUOLEX3_info::res_ineq, 1e-6, 0.99e-6},
        {&solver_QUOLEX3_info::rsnorm, 1e-5, 0.99e-5},
    };
    for (const measure_case& c : cases) {
        SetUp();
        info.*c.field = c.at_tolerance;
        EXPECT_EQ(test(), phase_status::in_progress);
        SetUp();
        info.*c.field = c.below;
        EXPECT_EQ(test(), phase_status::optimal);
    }
    SetUp();
    ws.lam.lb[3] = 1e-6 / (ws.z[3] - stage_lb[3]);  // one product at 1e-6 (to rounding)
    const phase_status status = test();
    EXPECT_EQ(status == phase_status::optimal, info.rcompnorm < 1e-6);
}

TEST_F(Convergence, NeverInTheFirstIterationNorWithANegativeGap) {
    info.it = 0;
    EXPECT_EQ(test(), phase_status::in_progress);
    SetUp();
    ws.s[ineq_offset(7) + 10] = ineq_lb[10] - 1e-18;  // a gap slightly below zero
    EXPECT_EQ(test(), phase_status::in_progress);
}

TEST_F(Convergence, BestIterateNeedsStrictImprovement) {
    info.it = 0;  // no optimality in this pass
    info.res_eq = 600.0;
    info.res_ineq = 400.0;
    ASSERT_EQ(test(), phase_status::in_progress);
    EXPECT_EQ(ws.best.res_eq, 600.0);
    const solver_QUOLEX3_output first = out;
    ws.z[5] = 0.3;  // another iterate with the same sum
    info.res_eq = 500.0;
    info.res_ineq = 500.0;
    ASSERT_EQ(test(), phase_status::in_progress);
    EXPECT_TRUE(solver_test::same_output(out, first));
    EXPECT_EQ(ws.best.res_eq, 600.0);
}

TEST_F(Convergence, IterationLimitReportsTheBestRecord) {
    info.it = 500;
    info.rsnorm = 1.0;
    ws.best = best_record{1e-8, 2e-8, 3.0, 4.0};  // better than the current iterate
    EXPECT_EQ(test(), phase_status::max_iterations_reached);
    EXPECT_TRUE(solver_test::same_output(out, solver_test::sentinel_output()));
    EXPECT_EQ(info.res_eq, 1e-8);
    EXPECT_EQ(info.res_ineq, 2e-8);
    EXPECT_EQ(info.rcompnorm, 3.0);
    EXPECT_EQ(info.rsnorm, 4.0);
}

// No iterate beat the initial record: the output stays as it was and the
// four measures are the record's 1000.
TEST_F(Convergence, IterationLimitWithNoIterateBelowTheInitialRecord) {
    info.it = 500;
    info.res_eq = 1500.0;
    info.res_ineq = 500.0;  // the sum equals the record's 2000: no improvement
    info.rsnorm = 1.0;
    EXPECT_EQ(test(), phase_status::max_iterations_reached);
    EXPECT_TRUE(solver_test::same_output(out, solver_test::sentinel_output()));
    EXPECT_EQ(info.res_eq, 1000.0);
    EXPECT_EQ(info.res_ineq, 1000.0);
    EXPECT_EQ(info.rcompnorm, 1000.0);
    EXPECT_EQ(info.rsnorm, 1000.0);
}

}  // namespace
