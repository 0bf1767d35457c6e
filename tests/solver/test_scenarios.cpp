// SPDX-License-Identifier: BSD-2-Clause
// Realistic scenarios and a warm-started closed loop: every solve is optimal
// within a plausible number of iterations and its iterate is feasible.
#include <gtest/gtest.h>

#include "fixtures/scenarios.h"
#include "tests/solver/solver_support.h"

namespace {

using namespace solver_test;
namespace sc = quolex3_scenarios;

// The rules converge these cases in about 20 to 30 iterations; far more
// points to a faulty rule rather than a hard problem.
constexpr int plausible_iterations = 40;
constexpr double feasibility_tol = 1e-6;

class Scenario : public ::testing::TestWithParam<sc::scenario> {};

TEST_P(Scenario, OptimalAndFeasible) {
    const solver_QUOLEX3_params p = sc::make_params(GetParam());
    solver_QUOLEX3_output out = sentinel_output();
    solver_QUOLEX3_info info = sentinel_info();
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval),
              SOLVER_QUOLEX3_OPTIMAL);
    EXPECT_GE(info.it, 1);
    EXPECT_LE(info.it, plausible_iterations);
    EXPECT_EQ(info.it2opt, 0);
    EXPECT_LT(info.res_eq, 1e-6);
    EXPECT_LT(info.res_ineq, 1e-6);
    EXPECT_LT(info.rsnorm, 1e-5);
    EXPECT_LT(info.rcompnorm, 1e-6);
    EXPECT_GE(info.mu, 2e-7);
    EXPECT_GT(info.solvetime, 0.0);
    EXPECT_GT(info.fevalstime, 0.0);
    EXPECT_LE(info.fevalstime, info.solvetime);
    expect_feasible(out, p, feasibility_tol);
    // pobj is the objective of the returned iterate.
    EXPECT_EQ(info.pobj, objective(out, p));
}

INSTANTIATE_TEST_SUITE_P(Table, Scenario, ::testing::ValuesIn(sc::table),
                         [](const auto& i) { return std::string(i.param.name); });

// The inputs follow the requests where the limits allow: throttle and brake
// track p[0], p[1] on a straight road.
TEST(ScenarioSolution, InputsTrackRequestsWhenUnconstrained) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[1]);
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval), 1);
    for (int k = 0; k < 10; ++k) {
        const double* z = solver_QUOLEX3_output_stage_const(&out, k);
        EXPECT_NEAR(z[8], p.all_parameters[5 * k + 0], 1e-3) << "stage " << k;
        EXPECT_NEAR(z[9], p.all_parameters[5 * k + 1], 1e-3) << "stage " << k;
    }
}

// The callback sees it = 0 at the initial point and after the first step,
// and n after step n + 1.
TEST(ScenarioSolution, CallbackReceivesIterationCounter) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[3]);
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    reset();
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &out, &info, nullptr, faulty_stage_eval), 1);
    ASSERT_EQ(current().rounds, info.it + 1);
    EXPECT_EQ(current().iteration_args[0], 0);
    for (int r = 1; r < current().rounds; ++r) EXPECT_EQ(current().iteration_args[r], r - 1);
}

TEST(ClosedLoop, WarmStartedSequenceStaysOptimal) {
    for (const int index : {1, 4, 6, 8}) {
        const sc::scenario& s = sc::table[index];
        solver_QUOLEX3_params p = sc::closed_loop_start(s);
        int total = 0;
        constexpr int steps = 40;
        for (int step = 0; step < steps; ++step) {
            solver_QUOLEX3_output out{};
            solver_QUOLEX3_info info{};
            ASSERT_EQ(solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval), 1)
                << s.name << " step " << step;
            EXPECT_LE(info.it, plausible_iterations) << s.name << " step " << step;
            expect_feasible(out, p, feasibility_tol);
            total += info.it;
            p = sc::closed_loop_next(s, p, out, step);
        }
        RecordProperty(std::string(s.name) + "_mean_iterations", std::to_string(total / steps));
    }
}

}  // namespace
