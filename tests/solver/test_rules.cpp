// Rules of the iteration pinned on small fixtures: the interior projection,
// the barrier rules and the filter, the step thresholds and the BFGS update.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/workspace.h"
#include "tests/common/scenarios.h"
#include "tests/solver/solver_support.h"

namespace quolex3 {
// The workspace these rule tests set up and inspect directly.
workspace ws;
}  // namespace quolex3

namespace {

using namespace quolex3;

struct projection_case {
    double lower, upper, value, expected;
};

TEST(ProjectInterior, MarginsAndCaps) {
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
        EXPECT_EQ(v, c.expected) << "[" << c.lower << ", " << c.upper << "] " << c.value;
    }
    double v = solver_test::nan_value;
    const double l = 0.0, u = 1.0;
    project_interior(&v, 1, &l, &u);
    EXPECT_TRUE(std::isnan(v));
}

// A workspace fixture whose products are all equal to q0, with theta and the
// measures given, for the barrier update.
class Barrier : public ::testing::Test {
protected:
    void SetUp() override {
        w = workspace{};
        w.filter_theta[0] = 1e11;
        w.filter_psi[0] = 1e11;
        w.filter_count = 1;
        info = solver_QUOLEX3_info{};
    }
    void set_products(double q0) {
        w.q.lb.fill(q0);
        w.q.ub.fill(q0);
        w.q.hl.fill(q0);
        w.q.hu.fill(q0);
    }
    template <int N>
    static void expect_all(const std::array<double, N>& v, double x) {
        for (double e : v) ASSERT_EQ(e, x);
    }
    void expect_centred(double x) {
        expect_all<n_z>(w.rc.lb, x);
        expect_all<n_z>(w.rc.ub, x);
        expect_all<n_s>(w.rc.hl, x);
        expect_all<n_s>(w.rc.hu, x);
    }
    workspace w;
    solver_QUOLEX3_info info;
};

TEST_F(Barrier, EqualProductsGiveTheFloor) {
    set_products(0.01);
    info.it = 0;
    update_barrier(w, info);
    EXPECT_EQ(w.mu, 2e-7);
    EXPECT_EQ(info.mu, 2e-7);
    EXPECT_EQ(w.tau, 0.9999998);
    expect_centred(0.01 - 2e-7);
    EXPECT_EQ(info.rcompnorm, 0.01 - 2e-7);
    EXPECT_EQ(w.filter_count, 1);  // the first iteration does not touch the filter
}

TEST_F(Barrier, UnevenProductsHitTheCap) {
    set_products(1.0);
    w.q.hu[7] = 1e-9;
    info.it = 0;
    update_barrier(w, info);
    const double average = (647.0 + 1e-9) / 648.0;
    EXPECT_NEAR(w.mu, 0.8 * average, 1e-14);
    EXPECT_EQ(w.tau, 0.99);
}

TEST_F(Barrier, AcceptedIterateEntersTheFilter) {
    set_products(0.01);
    info.it = 3;
    info.pobj = 5.0;
    w.theta = 0.5;
    update_barrier(w, info);
    ASSERT_EQ(w.filter_count, 2);
    EXPECT_EQ(w.filter_theta[1], 0.99999 * 0.5);
    EXPECT_EQ(w.filter_psi[1], 5.0 - 1e-5 * 0.5);
    EXPECT_EQ(w.mu, 2e-7);  // centring
}

TEST_F(Barrier, DominatedIterateLowersMuTwiceFromTheProducts) {
    // (theta + beta, pobj + beta) equal to the entry: dominated, monotone rule.
    set_products(0.01);
    info.it = 3;
    w.theta = 0.0;
    info.rsnorm = 0.0;
    info.rcompnorm = 0.0;
    info.pobj = 1e11;
    w.filter_theta[0] = 0.0;
    update_barrier(w, info);
    EXPECT_EQ(w.filter_count, 1);
    // mu = 0.8 * 0.01, then omega = |0.01 - 0.008| < 10 mu: min(0.2 mu, mu^1.5).
    const double mu1 = 0.8 * (((1.64 + 1.64) + 1.6) + 1.6) / 648.0;
    const double mu2 = std::pow(mu1, 1.5);
    EXPECT_DOUBLE_EQ(w.mu, mu2);
    EXPECT_EQ(w.tau, 1.0 - w.mu);
    expect_centred(0.01 - w.mu);  // never (q - mu1) - mu2
    EXPECT_EQ(info.rcompnorm, 0.01 - w.mu);
}

TEST_F(Barrier, DominatedIterateFarFromCentreKeepsFirstValue) {
    set_products(0.01);
    info.it = 3;
    w.theta = 1.0;  // omega = 1 >= 10 mu
    info.pobj = 0.0;
    w.filter_theta[0] = 0.5;
    w.filter_psi[0] = -1.0;
    update_barrier(w, info);
    const double mu1 = 0.8 * (((1.64 + 1.64) + 1.6) + 1.6) / 648.0;
    EXPECT_DOUBLE_EQ(w.mu, mu1);
    expect_centred(0.01 - w.mu);
}

TEST(Regularisation, EstimateValueAndDecay) {
    EXPECT_DOUBLE_EQ(regularisation(0.1, 0.1, 0), 0.000015849931924611133);
    EXPECT_DOUBLE_EQ(regularisation(0.5, 0.1, 0), regularisation(0.1, 0.7, 0));
    EXPECT_NEAR(regularisation(0.1, 0.1, 7) - 1e-9, (regularisation(0.1, 0.1, 0) - 1e-9) / 2.0, 1e-18);
    EXPECT_EQ(regularisation(0.0, 0.1, 3), 1e-9);
}

TEST(CentringRule, CapAndEqualProducts) {
    EXPECT_EQ(centring_mu(1.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(centring_mu(1e-6, 1.0), 0.8);
    double mu = 0.0;
    EXPECT_EQ(floor_mu(mu), 0.9999998);
    EXPECT_EQ(mu, 2e-7);
    mu = 0.05;
    EXPECT_EQ(floor_mu(mu), 0.99);
    mu = 2e-7;
    EXPECT_EQ(floor_mu(mu), 1.0 - 2e-7);
}

// A workspace with z and s in the middle of their intervals and a zero direction.
class Step : public ::testing::Test {
protected:
    void SetUp() override {
        w = workspace{};
        for (int k = 0; k < n_stages; ++k) {
            for (int j = 0; j < stage_size(k); ++j) {
                const double lb = k == 0 ? stage0_lb[j] : stage_lb[j];
                const double ub = k == 0 ? stage0_ub[j] : stage_ub[j];
                w.z[stage_offset(k) + j] = 0.5 * (lb + ub);
            }
            for (int i = 0; i < nh; ++i) w.s[ineq_offset(k) + i] = 0.5 * (ineq_lb[i] + ineq_ub[i]);
        }
        w.lam.lb.fill(1.0);
        w.lam.ub.fill(1.0);
        w.lam.hl.fill(1.0);
        w.lam.hu.fill(1.0);
        w.tau = 0.99;
    }
    workspace w;
};

TEST_F(Step, ZeroOrOutwardDirectionTakesTheFullStep) {
    EXPECT_EQ(primal_step_length(w), 1.0);
    EXPECT_EQ(dual_step_length(w), 1.0);
    w.dlam.hl.fill(5.0);  // away from zero
    w.dlam.ub.fill(-0.99e-10);
    EXPECT_EQ(dual_step_length(w), 1.0);
}

TEST_F(Step, ClosingGapLimitsToTau) {
    const int i = ineq_offset(4) + 2;  // hu = 0.2
    w.ds[i] = 0.2 - w.s[i];
    EXPECT_EQ(primal_step_length(w), 0.99);
    w.tau = 0.9999998;
    EXPECT_EQ(primal_step_length(w), 0.9999998);
    w.dlam.lb[100] = -2.0;
    EXPECT_EQ(dual_step_length(w), 0.9999998 * 1.0 / 2.0);
}

TEST_F(Step, TinyRelativeStepSetsNoLimit) {
    // Slack 0 of stage 2 sits 1e-20 below its upper limit 0; a step of 1e-16
    // would cross it, but the group's relative step is below 2.2e-15.
    const int i = ineq_offset(2);
    w.s[i] = -1e-20;
    w.ds[i] = 1e-16;
    EXPECT_EQ(primal_step_length(w), 1.0);
    w.ds[i + 1] = 1.0;  // a larger member in the same group: the group limits
    EXPECT_DOUBLE_EQ(primal_step_length(w), 1e-20 * 0.99 / 1e-16);
}

TEST_F(Step, NegativeRatioIsIgnored) {
    const int i = stage_offset(3) + 8;  // lb = 0, already crossed
    w.z[i] = -1e-12;
    w.dz[i] = -1.0;
    EXPECT_EQ(primal_step_length(w), 1.0);
}

TEST_F(Step, ThresholdOfTheVanishingStep) {
    w.tau = 1.0;
    const int i = stage_offset(5) + 8;  // lb = 0
    w.z[i] = 1e-10;
    w.dz[i] = -1.0;
    EXPECT_EQ(step_and_update(w), phase_continue);  // 1e-10 exactly is accepted
    EXPECT_EQ(w.alpha_p, 1e-10);

    SetUp();
    w.tau = 1.0;
    w.z[i] = 0.9e-10;
    w.dz[i] = -1.0;
    w.dlam.lb.fill(0.5);
    const zvec before = w.z;
    EXPECT_EQ(step_and_update(w), SOLVER_QUOLEX3_NO_PROGRESS);
    EXPECT_EQ(w.z, before);  // not updated
    EXPECT_EQ(w.lam.lb[0], 1.0);
}

TEST(Bfgs, SecantPropertyAndSymmetry) {
    packed_block B{};
    for (int i = 0; i < 17; ++i) B[upper_packed_index(i, i)] = initial_hessian_diagonal[i];
    int32_t skip = 2;
    double e[17], gamma[17];
    for (int i = 0; i < 17; ++i) {
        e[i] = 0.01 * (i + 1) * (i % 3 == 0 ? -1.0 : 1.0);
        gamma[i] = 3.0 * e[i] + 0.001 * ((i * 7) % 5);
    }
    bfgs_stage<17>(B, skip, e, gamma);
    EXPECT_EQ(skip, 0);
    for (int i = 0; i < 17; ++i) {
        double be = 0.0;
        for (int j = 0; j < 17; ++j) be += B[packed_index<17>::upper[i * 17 + j]] * e[j];
        EXPECT_NEAR(be, gamma[i], 1e-9 * (1.0 + std::fabs(gamma[i]))) << i;
    }
}

TEST(Bfgs, SkipsCountPerStageAndResetOnTheThird) {
    packed_block initial{};
    for (int i = 0; i < 11; ++i) initial[upper_packed_index(i, i)] = initial_hessian_diagonal[i];
    double zero[11] = {};
    double e[11], gamma[11];
    for (int i = 0; i < 11; ++i) {
        e[i] = 0.1;
        gamma[i] = 0.2 * (i + 1);
    }
    double bad_gamma[11];
    for (int i = 0; i < 11; ++i) bad_gamma[i] = -gamma[i];

    packed_block B = initial;
    int32_t skip = 0;
    bfgs_stage<11>(B, skip, e, gamma);  // update
    const packed_block updated = B;
    ASSERT_NE(updated, initial);
    bfgs_stage<11>(B, skip, zero, gamma);  // rho = 0 is a failure
    bfgs_stage<11>(B, skip, e, bad_gamma);
    EXPECT_EQ(skip, 2);
    EXPECT_EQ(B, updated);
    bfgs_stage<11>(B, skip, e, gamma);  // success: counter back to 0
    EXPECT_EQ(skip, 0);
    const packed_block second = B;
    bfgs_stage<11>(B, skip, zero, zero);
    bfgs_stage<11>(B, skip, zero, zero);
    EXPECT_EQ(skip, 2);
    EXPECT_EQ(B, second);  // two failures: no reset
    bfgs_stage<11>(B, skip, zero, zero);
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(B, initial);  // the third in a row resets
}

}  // namespace

namespace {

using namespace quolex3;
namespace sc = quolex3_scenarios;

int initial_point(const solver_QUOLEX3_params& p, solver_QUOLEX3_stage_eval_fn f,
                  solver_QUOLEX3_info& info) {
    info = solver_QUOLEX3_info{};
    return set_initial_point(ws, p, info, f);
}

TEST(InitialPoint, StateBeforeTheFirstIteration) {
    solver_QUOLEX3_params p = sc::make_params(sc::table[6]);
    p.x0[17 + 8] = 5.0;  // throttle of stage 1 above its bound
    solver_QUOLEX3_info info;
    ASSERT_EQ(initial_point(p, solver_QUOLEX3_stage_eval, info), phase_continue);
    EXPECT_EQ(ws.z[stage_offset(1) + 8], 0.99);
    EXPECT_EQ(info.mu, 0.1);
    EXPECT_EQ(ws.filter_count, 1);
    EXPECT_EQ(ws.filter_theta[0], 1e11);
    EXPECT_EQ(ws.filter_psi[0], 1e11);
    EXPECT_EQ(ws.best.res_eq + ws.best.res_ineq + ws.best.rcompnorm + ws.best.rsnorm, 4000.0);
    for (int k = 0; k < n_stages; ++k) {
        EXPECT_EQ(ws.skip[k], 0);
        for (int i = 0; i < stage_size(k); ++i) {
            EXPECT_EQ(ws.B[k][upper_packed_index(i, i)], initial_hessian_diagonal[i]);
        }
        // Slacks move off h only where h lies outside the interior band of its limits.
        for (int i = 0; i < nh; ++i) {
            const int j = ineq_offset(k) + i;
            double v = ws.h[j];
            project_interior(&v, 1, &ineq_lb[i], &ineq_ub[i]);
            EXPECT_EQ(ws.s[j], v);
        }
    }
    for (double l : ws.lam.hu) ASSERT_EQ(l, 1.0);
    EXPECT_GT(abs_max<n_nu>(ws.nu), 0.0);
    EXPECT_LE(abs_max<n_nu>(ws.nu), 1000.0);
}

TEST(InitialPoint, OversizedMultiplierEstimateIsDropped) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[6]);
    solver_QUOLEX3_info info;
    solver_test::reset(solver_test::fault::scaled_gradient, 0);
    ASSERT_EQ(initial_point(p, solver_test::faulty_stage_eval, info), phase_continue);
    for (double v : ws.nu) ASSERT_EQ(v, 0.0);
    for (double v : ws.y) ASSERT_EQ(v, 0.0);
}

TEST(InitialPoint, GuessStatesOfStageZeroAreIgnored) {
    solver_QUOLEX3_params p = sc::make_params(sc::table[2]);
    solver_QUOLEX3_output a{}, b{};
    solver_QUOLEX3_info ia{}, ib{};
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &a, &ia, nullptr, solver_QUOLEX3_stage_eval), 1);
    for (int i = 11; i < 17; ++i) p.x0[i] = 1e6;
    ASSERT_EQ(solver_QUOLEX3_solve(&p, &b, &ib, nullptr, solver_QUOLEX3_stage_eval), 1);
    EXPECT_TRUE(solver_test::same_output(a, b));
    EXPECT_EQ(ia.it, ib.it);
}

}  // namespace

namespace {

using namespace quolex3;
namespace sc = quolex3_scenarios;

TEST(EvaluateStages, HessianApproximationsTakePartInTheCheck) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[0]);
    solver_QUOLEX3_info info{};
    ASSERT_EQ(set_initial_point(ws, p, info, solver_QUOLEX3_stage_eval), phase_continue);
    EXPECT_TRUE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, true));
    ws.B[0][packed_size(nx0)] = solver_test::nan_value;  // beyond stage 0's 66 entries
    EXPECT_TRUE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, true));
    ws.B[4][7] = solver_test::nan_value;
    EXPECT_FALSE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, true));
    EXPECT_TRUE(evaluate_stages(ws, p, info, solver_QUOLEX3_stage_eval, false));
}

// An iterate inside every bound with tiny bound multipliers, so that every
// product is far below 1e-6; the measures are then set by hand.
class Convergence : public ::testing::Test {
protected:
    void SetUp() override {
        ws = workspace{};
        ws.best = best_record{1000.0, 1000.0, 1000.0, 1000.0};
        for (int k = 0; k < n_stages; ++k) {
            for (int j = 0; j < stage_size(k); ++j) {
                const double lb = k == 0 ? stage0_lb[j] : stage_lb[j];
                const double ub = k == 0 ? stage0_ub[j] : stage_ub[j];
                ws.z[stage_offset(k) + j] = 0.5 * (lb + ub);
            }
            for (int i = 0; i < nh; ++i) ws.s[ineq_offset(k) + i] = 0.5 * (ineq_lb[i] + ineq_ub[i]);
        }
        ws.lam.lb.fill(1e-12);
        ws.lam.ub.fill(1e-12);
        ws.lam.hl.fill(1e-12);
        ws.lam.hu.fill(1e-12);
        info = solver_QUOLEX3_info{};
        info.it = 1;
        info.res_eq = 1e-7;
        info.res_ineq = 1e-7;
        info.rsnorm = 1e-6;
        out = solver_test::sentinel_output();
    }
    int test() { return test_convergence(ws, params, info, out); }
    solver_QUOLEX3_params params{};
    solver_QUOLEX3_info info;
    solver_QUOLEX3_output out;
};

TEST_F(Convergence, OptimalOnlyWithEveryMeasureStrictlyBelowItsTolerance) {
    EXPECT_EQ(test(), SOLVER_QUOLEX3_OPTIMAL);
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
        EXPECT_EQ(test(), phase_continue);
        SetUp();
        info.*c.field = c.below;
        EXPECT_EQ(test(), SOLVER_QUOLEX3_OPTIMAL);
    }
    SetUp();
    ws.lam.lb[3] = 1e-6 / (ws.z[3] - stage0_lb[3]);  // one product at 1e-6 (to rounding)
    const int status = test();
    EXPECT_EQ(status == SOLVER_QUOLEX3_OPTIMAL, info.rcompnorm < 1e-6);
}

TEST_F(Convergence, NeverInTheFirstIterationNorWithANegativeGap) {
    info.it = 0;
    EXPECT_EQ(test(), phase_continue);
    SetUp();
    ws.s[ineq_offset(7) + 10] = ineq_lb[10] - 1e-18;  // a gap slightly below zero
    EXPECT_EQ(test(), phase_continue);
}

TEST_F(Convergence, BestIterateNeedsStrictImprovement) {
    info.it = 0;  // no optimality in this pass
    info.res_eq = 600.0;
    info.res_ineq = 400.0;
    ASSERT_EQ(test(), phase_continue);
    EXPECT_EQ(ws.best.res_eq, 600.0);
    const solver_QUOLEX3_output first = out;
    ws.z[5] = 0.3;  // another iterate with the same sum
    info.res_eq = 500.0;
    info.res_ineq = 500.0;
    ASSERT_EQ(test(), phase_continue);
    EXPECT_TRUE(solver_test::same_output(out, first));
    EXPECT_EQ(ws.best.res_eq, 600.0);
}

TEST_F(Convergence, IterationLimitReportsTheBestRecord) {
    info.it = 500;
    info.rsnorm = 1.0;
    ws.best = best_record{1e-8, 2e-8, 3.0, 4.0};  // better than the current iterate
    EXPECT_EQ(test(), SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED);
    EXPECT_TRUE(solver_test::same_output(out, solver_test::sentinel_output()));
    EXPECT_EQ(info.res_eq, 1e-8);
    EXPECT_EQ(info.res_ineq, 2e-8);
    EXPECT_EQ(info.rcompnorm, 3.0);
    EXPECT_EQ(info.rsnorm, 4.0);
}

}  // namespace
