// SPDX-License-Identifier: BSD-2-Clause
// Every exit flag through a real path, with the record writes of each exit,
// the time budget settings and two solves in a row.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "solver/iteration.h"
#include "fixtures/scenarios.h"
#include "tests/solver/solver_support.h"

namespace {

using namespace solver_test;
namespace sc = quolex3_scenarios;

const solver_QUOLEX3_params& base_params() {
    static const solver_QUOLEX3_params p = sc::make_params(sc::table[3]);
    return p;
}

struct run {
    int flag;
    solver_QUOLEX3_output out;
    solver_QUOLEX3_info info;
};

run solve_with(const solver_QUOLEX3_params& p, solver_QUOLEX3_stage_eval_fn f) {
    run r{0, sentinel_output(), sentinel_info()};
    r.flag = solver_QUOLEX3_solve(&p, &r.out, &r.info, nullptr, f);
    return r;
}

run solve_faulty(fault kind, int from_round, int stage = 3, double timeout = 0.0) {
    reset(kind, from_round, stage);
    solver_QUOLEX3_params p = base_params();
    p.solver_timeout = timeout;
    return solve_with(p, faulty_stage_eval);
}

// The guess moved inside the bounds, as the output record holds it at -12.
solver_QUOLEX3_output projected_guess(const solver_QUOLEX3_params& p) {
    using namespace quolex3;
    solver_QUOLEX3_output out{};
    double* const x0 = solver_QUOLEX3_output_stage(&out, 0);
    for (int j = 0; j < 11; ++j) x0[j] = p.x0[j];
    project_interior(x0, 11, stage_lb.data(), stage_ub.data());
    for (int i = 0; i < 6; ++i) x0[11 + i] = p.xinit[i];
    for (int k = 1; k < 10; ++k) {
        double* const xk = solver_QUOLEX3_output_stage(&out, k);
        for (int j = 0; j < 17; ++j) xk[j] = p.x0[17 * k + j];
        project_interior(xk, 17, stage_lb.data(), stage_ub.data());
    }
    return out;
}

void expect_measures_untouched(const solver_QUOLEX3_info& info) {
    const solver_QUOLEX3_info s = sentinel_info();
    EXPECT_EQ(info.res_eq, s.res_eq);
    EXPECT_EQ(info.res_ineq, s.res_ineq);
    EXPECT_EQ(info.rsnorm, s.rsnorm);
    EXPECT_EQ(info.rcompnorm, s.rcompnorm);
}

void expect_best_record_reported(const run& r) {
    // The output record is the best iterate and the measures are its own.
    EXPECT_FALSE(same_output(r.out, sentinel_output()));
    EXPECT_EQ(r.info.res_eq, dynamics_residual(r.out, base_params()));
}

TEST(ExitOptimal, WritesIterateAndAllMeasures) {
    const run r = solve_with(base_params(), solver_QUOLEX3_stage_eval);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_OPTIMAL);
    EXPECT_EQ(r.info.it2opt, 0);
    EXPECT_EQ(r.info.res_eq, dynamics_residual(r.out, base_params()));
    EXPECT_EQ(r.info.pobj, objective(r.out, base_params()));
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
    EXPECT_LT(r.info.rcompnorm, 1e-6);
}

TEST(ExitIterationLimit, PerturbedGradientRunsFiveHundredIterations) {
    const run r = solve_faulty(fault::gradient_wobble, 1);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED);
    EXPECT_EQ(r.info.it, 500);
    EXPECT_EQ(r.info.it2opt, 0);
    EXPECT_EQ(current().rounds, 501);
    expect_best_record_reported(r);
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
}

TEST(ExitTimeout, SlowEvaluationStopsBeforeConvergence) {
    // Each round takes at least 10 ms and convergence needs more than 20
    // rounds, so a 0.2 s budget ends the solve with 2 on any machine on
    // which the initialisation fits into the budget.
    reset(fault::slow, 0);
    current().slow_seconds = 0.01;
    solver_QUOLEX3_params p = base_params();
    p.solver_timeout = 0.2;
    const run r = solve_with(p, faulty_stage_eval);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_TIMEOUT);
    EXPECT_GE(r.info.it, 1);
    EXPECT_EQ(current().rounds, r.info.it + 1);
    // The output holds the iterate after the last completed step; pobj is its objective.
    EXPECT_EQ(r.info.pobj, objective(r.out, p));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.out.x01[11 + i], p.xinit[i]);
    EXPECT_GE(r.info.fevalstime, 0.01 * current().rounds);
    EXPECT_GE(r.info.solvetime, r.info.fevalstime);
}

TEST(ExitTimeoutAtInit, SmallestBudgetStopsBeforeTheFirstIteration) {
    solver_QUOLEX3_params p = base_params();
    p.solver_timeout = 1e-15;  // a budget is set
    const run r = solve_with(p, solver_QUOLEX3_stage_eval);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_TIMEOUT_AT_INIT);
    EXPECT_EQ(r.info.it, 0);
    EXPECT_EQ(r.info.mu, 0.1);
    EXPECT_TRUE(same_output(r.out, projected_guess(p)));
    EXPECT_EQ(r.info.pobj, objective(r.out, p));
    expect_measures_untouched(r.info);
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
    EXPECT_GT(r.info.fevalstime, 0.0);
}

TEST(TimeBudget, ValuesThatSetNoBudgetOrNeverTrigger) {
    const run reference = solve_with(base_params(), solver_QUOLEX3_stage_eval);
    ASSERT_EQ(reference.flag, 1);
    for (const double timeout : {0.0, -1.0, 9e-16, nan_value, 1e9}) {
        solver_QUOLEX3_params p = base_params();
        p.solver_timeout = timeout;
        const run r = solve_with(p, solver_QUOLEX3_stage_eval);
        EXPECT_EQ(r.flag, SOLVER_QUOLEX3_OPTIMAL) << timeout;
        EXPECT_EQ(r.info.it, reference.info.it) << timeout;
        EXPECT_TRUE(same_output(r.out, reference.out)) << timeout;
    }
}

TEST(ExitKktFailure, InfiniteJacobianAtTheEstimate) {
    const run r = solve_faulty(fault::inf_ineq_jacobian, 0);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_KKT_FAILURE);
    EXPECT_EQ(r.info.solvetime, sentinel_info().solvetime);
    EXPECT_TRUE(same_output(r.out, sentinel_output()));
    EXPECT_EQ(r.info.it, 0);
    EXPECT_EQ(r.info.mu, sentinel_info().mu);
    expect_measures_untouched(r.info);
    EXPECT_GT(r.info.fevalstime, 0.0);
}

TEST(ExitKktFailure, InfiniteJacobianInAnIteration) {
    const run r = solve_faulty(fault::inf_ineq_jacobian, 3);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_KKT_FAILURE);
    EXPECT_EQ(r.info.it, 3);
    EXPECT_EQ(r.info.solvetime, sentinel_info().solvetime);
    // The output holds the best iterate of the iterations before.
    EXPECT_FALSE(same_output(r.out, sentinel_output()));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.out.x01[11 + i], base_params().xinit[i]);
}

struct nan_case {
    const char* name;
    fault kind;
    int stage;
};

const nan_case nan_cases[] = {
    {"dynamics_value", fault::nan_dynamics_value, 3},
    {"dynamics_jacobian_stage0", fault::nan_dynamics_jacobian, 0},
    {"dynamics_jacobian", fault::nan_dynamics_jacobian, 8},
    {"ineq_value_last_stage", fault::nan_ineq_value, 9},
    {"ineq_jacobian_stage0", fault::nan_ineq_jacobian, 0},
    {"ineq_jacobian", fault::nan_ineq_jacobian, 5},
};

class InvalidNumber : public ::testing::TestWithParam<nan_case> {};

TEST_P(InvalidNumber, AtTheInitialPointReturnsAtOnce) {
    const run r = solve_faulty(GetParam().kind, 0, GetParam().stage);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_INVALID_NUMBER);
    EXPECT_EQ(r.info.it, 0);
    EXPECT_EQ(r.info.fevalstime, 0.0);
    EXPECT_EQ(r.info.solvetime, sentinel_info().solvetime);
    EXPECT_EQ(r.info.mu, sentinel_info().mu);
    expect_measures_untouched(r.info);
    EXPECT_TRUE(same_output(r.out, sentinel_output()));
}

TEST_P(InvalidNumber, AfterAStepFinishesNormally) {
    const run r = solve_faulty(GetParam().kind, 3, GetParam().stage);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_INVALID_NUMBER);
    EXPECT_EQ(r.info.it, 2);  // the evaluation after step 3 ends the pass it = 2
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
    EXPECT_GT(r.info.fevalstime, 0.0);
    EXPECT_FALSE(same_output(r.out, sentinel_output()));
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidNumber, ::testing::ValuesIn(nan_cases),
                         [](const auto& i) { return std::string(i.param.name); });

// The model divides by the speed: a car at standstill never gets a solution,
// whatever the rest of the record.
TEST(InvalidNumber, CarAtStandstill) {
    for (const sc::scenario& s : sc::table) {
        for (const double zero : {0.0, -0.0}) {
            solver_QUOLEX3_params p = sc::make_params(s);
            p.xinit[4] = zero;
            const run r = solve_with(p, solver_QUOLEX3_stage_eval);
            EXPECT_EQ(r.flag, SOLVER_QUOLEX3_INVALID_NUMBER) << s.name << " speed " << zero;
            EXPECT_TRUE(same_output(r.out, sentinel_output())) << s.name;
        }
    }
}

TEST(InvalidNumber, UnusedStageZeroColumnsAreNotChecked) {
    // Columns 11 ... 16 of stage 0's Jacobians belong to xinit, not to variables.
    const run reference = solve_with(base_params(), solver_QUOLEX3_stage_eval);
    const run r = solve_faulty(fault::nan_state_column, 0, 0);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_OPTIMAL);
    EXPECT_TRUE(same_output(r.out, reference.out));
}

TEST(InvalidNumber, GradientIsNotCheckedAndMeasuresSkipNaN) {
    // A NaN gradient passes the check; it spreads into the multipliers and
    // the step, and the evaluation after the first step finds NaN values.
    const run r = solve_faulty(fault::nan_gradient, 0);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_INVALID_NUMBER);
    EXPECT_EQ(r.info.it, 0);
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
    // The maxima fold NaN entries away: every measure is a number.
    EXPECT_FALSE(std::isnan(r.info.res_eq));
    EXPECT_FALSE(std::isnan(r.info.res_ineq));
    EXPECT_FALSE(std::isnan(r.info.rsnorm));
    EXPECT_FALSE(std::isnan(r.info.rcompnorm));
}

TEST(ExitNoProgress, NaNObjectiveAtTheFirstTestReportsTheInitialBestRecord) {
    const run r = solve_faulty(fault::nan_cost, 0);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_NO_PROGRESS);
    EXPECT_EQ(r.info.it, 0);
    EXPECT_EQ(r.info.res_eq, 1000.0);
    EXPECT_EQ(r.info.res_ineq, 1000.0);
    EXPECT_EQ(r.info.rsnorm, 1000.0);
    EXPECT_EQ(r.info.rcompnorm, 1000.0);
    EXPECT_EQ(r.info.mu, 0.1);
    EXPECT_TRUE(same_output(r.out, sentinel_output()));
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
}

TEST(ExitNoProgress, NaNObjectiveLaterReportsTheBestIterate) {
    const run r = solve_faulty(fault::nan_cost, 4);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_NO_PROGRESS);
    EXPECT_EQ(r.info.it, 4);
    expect_best_record_reported(r);
}

TEST(ExitNoProgress, VanishingPrimalStep) {
    // An inequality value far outside its limits asks for a slack step the
    // fraction-to-the-boundary rule cuts below 1e-10.
    const run r = solve_faulty(fault::huge_ineq_value, 2);
    ASSERT_EQ(r.flag, SOLVER_QUOLEX3_NO_PROGRESS);
    EXPECT_EQ(r.info.it, 2);
    // Measures of the current iterate, not the best record.
    EXPECT_GT(r.info.res_ineq, 1e11);
    EXPECT_FALSE(same_output(r.out, sentinel_output()));
    EXPECT_NE(r.info.solvetime, sentinel_info().solvetime);
}

// A failing second solve leaves what the first wrote, except the fields it writes itself.
TEST(TwoSolves, FailingSecondSolveKeepsTheFirstSolution) {
    struct second_case {
        fault kind;
        int flag;
        bool writes_measures, writes_mu, writes_solvetime;
    };
    const second_case cases[] = {
        {fault::nan_dynamics_value, SOLVER_QUOLEX3_INVALID_NUMBER, false, false, false},
        {fault::inf_ineq_jacobian, SOLVER_QUOLEX3_KKT_FAILURE, false, false, false},
        {fault::nan_cost, SOLVER_QUOLEX3_NO_PROGRESS, true, true, true},
    };
    for (const second_case& c : cases) {
        solver_QUOLEX3_output out = sentinel_output();
        solver_QUOLEX3_info info = sentinel_info();
        const solver_QUOLEX3_params p = base_params();
        ASSERT_EQ(solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval), 1);
        const solver_QUOLEX3_output first_out = out;
        const solver_QUOLEX3_info first = info;

        reset(c.kind, 0, 3);
        ASSERT_EQ(solver_QUOLEX3_solve(&p, &out, &info, nullptr, faulty_stage_eval), c.flag);
        EXPECT_TRUE(same_output(out, first_out));
        EXPECT_EQ(info.it, 0);
        EXPECT_EQ(info.it2opt, 0);
        if (!c.writes_measures) {
            EXPECT_EQ(info.res_eq, first.res_eq);
            EXPECT_EQ(info.res_ineq, first.res_ineq);
            EXPECT_EQ(info.rsnorm, first.rsnorm);
            EXPECT_EQ(info.rcompnorm, first.rcompnorm);
        }
        EXPECT_EQ(info.mu, c.writes_mu ? 0.1 : first.mu);
        EXPECT_EQ(info.solvetime == first.solvetime, !c.writes_solvetime);
    }
}

TEST(TwoSolves, EverySolveStartsAfresh) {
    const solver_QUOLEX3_params a = base_params();
    const solver_QUOLEX3_params b = sc::make_params(sc::table[5]);
    const run first = solve_with(a, solver_QUOLEX3_stage_eval);
    // A solve whose callback wrote outside the pattern, then another scenario.
    solve_faulty(fault::inf_structural_zero, 0);
    solve_with(b, solver_QUOLEX3_stage_eval);
    const run again = solve_with(a, solver_QUOLEX3_stage_eval);
    ASSERT_EQ(first.flag, 1);
    EXPECT_EQ(again.flag, 1);
    EXPECT_EQ(again.info.it, first.info.it);
    EXPECT_TRUE(same_output(again.out, first.out));
    EXPECT_EQ(again.info.res_eq, first.info.res_eq);
    EXPECT_EQ(again.info.rsnorm, first.info.rsnorm);
}

// Every flag has its own line of text; any other value is named unknown.
TEST(ExitMessages, OneMessagePerFlag) {
    const int flags[] = {SOLVER_QUOLEX3_OPTIMAL,      SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED,
                         SOLVER_QUOLEX3_TIMEOUT,      SOLVER_QUOLEX3_TIMEOUT_AT_INIT,
                         SOLVER_QUOLEX3_KKT_FAILURE,  SOLVER_QUOLEX3_INVALID_NUMBER,
                         SOLVER_QUOLEX3_NO_PROGRESS,  SOLVER_QUOLEX3_BUSY,
                         SOLVER_QUOLEX3_NOT_INITIALISED, SOLVER_QUOLEX3_MISALIGNED};
    const std::string unknown = solver_QUOLEX3_exitflag_message(3);
    EXPECT_EQ(unknown, "unknown exit flag");
    EXPECT_EQ(solver_QUOLEX3_exitflag_message(-1), unknown);
    std::set<std::string> seen;
    for (int flag : flags) {
        const char* m = solver_QUOLEX3_exitflag_message(flag);
        ASSERT_NE(m, nullptr) << flag;
        EXPECT_NE(m, unknown) << flag;
        EXPECT_TRUE(seen.insert(m).second) << flag << ": " << m;
    }
}

}  // namespace
