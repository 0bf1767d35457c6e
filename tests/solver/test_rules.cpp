// SPDX-License-Identifier: BSD-2-Clause
// Rules of the iteration pinned on small fixtures: the barrier rules and the
// filter, the regularisation, the step thresholds and the BFGS update.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "solver/iteration.h"
#include "tests/solver/solver_support.h"
#include "tests/solver/workspace_fixture.h"

namespace {

using namespace quolex3;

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
        expect_all<n_var>(w.rc.lb, x);
        expect_all<n_var>(w.rc.ub, x);
        expect_all<n_ineq>(w.rc.hl, x);
        expect_all<n_ineq>(w.rc.hu, x);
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

// The smallest product decides the centring value wherever it sits; between
// zeros the first one in the order lb, ub, hl, hu decides: +0 gives the cap
// (mu = 0.8 average), -0 an infinite negative value that the floor replaces.
TEST_F(Barrier, SmallestProductAnywhereAndTheFirstZero) {
    struct entry {
        int group, index;  // group 0 ... 3: lb, ub, hl, hu
        double q;
    };
    struct smallest_case {
        const char* name;
        entry first, second;
        bool floor;  // else mu = centring_mu(smallest, average)
    };
    const smallest_case cases[] = {
        {"small in the tail of lb", {0, 163, 0.25}, {3, 0, 0.5}, false},
        {"small in lane 1 of ub", {1, 1, 0.5}, {2, 6, 0.125}, false},
        {"small last in hu", {2, 0, 0.5}, {3, 159, 0.0625}, false},
        {"+0 then -0, other groups", {0, 3, 0.0}, {3, 0, -0.0}, false},
        {"-0 then +0, other groups", {1, 5, -0.0}, {2, 2, 0.0}, true},
        {"-0 then +0, same group", {0, 4, -0.0}, {0, 7, 0.0}, true},
        {"+0 then -0, tail of ub", {1, 161, 0.0}, {1, 162, -0.0}, false},
    };
    for (const smallest_case& c : cases) {
        SetUp();
        set_products(1.0);
        double* groups[4] = {w.q.lb.data(), w.q.ub.data(), w.q.hl.data(), w.q.hu.data()};
        for (const entry& e : {c.first, c.second}) groups[e.group][e.index] = e.q;
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        for (int g = 0; g < 4; ++g) {
            for (int i = 0; i < (g < 2 ? n_var : n_ineq); ++i) sums[g] += groups[g][i];
        }
        const double average = (((sums[0] + sums[1]) + sums[2]) + sums[3]) / 648.0;
        info.it = 0;
        update_barrier(w, info);
        const double smallest = c.second.q < c.first.q ? c.second.q : c.first.q;
        EXPECT_EQ(w.mu, c.floor ? 2e-7 : centring_mu(smallest, average)) << c.name;
    }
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

// A workspace with z and s in the middle of their intervals, unit bound
// multipliers and a zero direction.
class Step : public ::testing::Test {
protected:
    void SetUp() override {
        solver_test::set_interior_iterate(w, 1.0);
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

// The folds keep the first smallest ratio: a later equal one, a zero of the
// other sign included, does not replace it. Members at the two lanes of a
// pair, in the same lane, in the other pair of lanes and in the next group.
struct first_smallest_case {
    const char* name;
    int first, second;                 // dual: hl index, or n_ineq + lb index
    double first_ratio, second_ratio;  // -tau lam / dlam
};

TEST_F(Step, FirstSmallestDualRatioWins) {
    const first_smallest_case cases[] = {
        {"-0 then +0, other lane", 5, 8, -0.0, 0.0},
        {"+0 then -0, other lane", 5, 8, 0.0, -0.0},
        {"-0 then +0, same lane", 4, 8, -0.0, 0.0},
        {"+0 then -0, other lanes", 6, 8, 0.0, -0.0},
        {"+0 then -0, next group", 150, n_ineq + 3, 0.0, -0.0},
        {"-0 then +0, next group", 150, n_ineq + 3, -0.0, 0.0},
        {"smaller one later", 2, 9, 0.5, 0.25},
        {"smaller one earlier", 2, 9, 0.25, 0.5},
    };
    for (const first_smallest_case& c : cases) {
        SetUp();
        w.tau = 0.5;  // ratio = (-0.5 lam) / -1, exactly 0.5 lam
        for (const auto& [at, ratio] : {std::pair{c.first, c.first_ratio}, {c.second, c.second_ratio}}) {
            (at < n_ineq ? w.lam.hl[at] : w.lam.lb[at - n_ineq]) = 2.0 * ratio;
            (at < n_ineq ? w.dlam.hl[at] : w.dlam.lb[at - n_ineq]) = -1.0;
        }
        const double expected = c.second_ratio < c.first_ratio ? c.second_ratio : c.first_ratio;
        const double alpha = dual_step_length(w);
        EXPECT_EQ(alpha, expected) << c.name;
        EXPECT_EQ(std::signbit(alpha), std::signbit(expected)) << c.name;
    }
}

// A stage member at its upper bound makes the ratio -0 moving down, +0
// moving up; the first one in the group decides the sign.
TEST_F(Step, FirstZeroPrimalRatioWins) {
    struct zero_case {
        int first, second;  // members of stage 4
        double first_dz;    // the second moves the other way
    };
    const zero_case cases[] = {{2, 5, -1.0}, {2, 5, 1.0}, {2, 4, -1.0}, {3, 4, 1.0},
                               {3, 4, -1.0}, {3, 16, 1.0}};
    for (const zero_case& c : cases) {
        SetUp();
        const int o = stage_offset(4);
        for (int i : {c.first, c.second}) w.z[o + i] = stage_ub[i];
        w.dz[o + c.first] = c.first_dz;
        w.dz[o + c.second] = -c.first_dz;
        const double alpha = primal_step_length(w);
        EXPECT_EQ(alpha, 0.0) << c.first << ", " << c.second;
        EXPECT_EQ(std::signbit(alpha), c.first_dz < 0.0) << c.first << ", " << c.second;
    }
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

// A member past its upper bound moving on (both ratios below zero) or with a
// NaN direction sets no limit, in either lane of a pair, in the odd last
// member of a stage and among the slacks; nor does a NaN dual direction.
TEST_F(Step, MembersThatSetNoLimit) {
    struct no_limit_case {
        const char* name;
        bool slack;
        int member;  // of stage 3
        double dv;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const no_limit_case cases[] = {
        {"past ub, lane 0", false, 2, 1.0},   {"past ub, lane 1", false, 5, 1.0},
        {"past ub, last", false, 16, 1.0},    {"past ub, slack", true, 7, 1.0},
        {"NaN, lane 0", false, 2, nan},       {"NaN, lane 1", false, 5, nan},
        {"NaN, last", false, 16, nan},        {"NaN, slack", true, 6, nan},
    };
    for (const no_limit_case& c : cases) {
        SetUp();
        double* v = c.slack ? w.s.data() + ineq_offset(3) : w.z.data() + stage_offset(3);
        double* dv = c.slack ? w.ds.data() + ineq_offset(3) : w.dz.data() + stage_offset(3);
        const double ub = c.slack ? ineq_ub[c.member] : stage_ub[c.member];
        v[c.member] = c.dv == c.dv ? ub + 1e-12 * (1.0 + std::fabs(ub)) : ub - 1e-3;
        dv[c.member] = c.dv;
        EXPECT_EQ(primal_step_length(w), 1.0) << c.name;
    }
    for (int i : {40, 41, n_ineq - 1}) {
        SetUp();
        w.dlam.hu[i] = nan;
        w.dlam.ub[i] = nan;
        EXPECT_EQ(dual_step_length(w), 1.0) << i;
    }
}

TEST_F(Step, ThresholdOfTheVanishingStep) {
    w.tau = 1.0;
    const int i = stage_offset(5) + 8;  // lb = 0
    w.z[i] = 1e-10;
    w.dz[i] = -1.0;
    EXPECT_EQ(step_and_update(w), phase_status::in_progress);  // 1e-10 exactly is accepted
    EXPECT_EQ(w.alpha_p, 1e-10);

    SetUp();
    w.tau = 1.0;
    w.z[i] = 0.9e-10;
    w.dz[i] = -1.0;
    w.dlam.lb.fill(0.5);
    const zvec before = w.z;
    EXPECT_EQ(step_and_update(w), phase_status::no_progress);
    EXPECT_EQ(w.z, before);  // not updated
    EXPECT_EQ(w.lam.lb[0], 1.0);
}

TEST(Bfgs, SecantPropertyAndSymmetry) {
    packed_block B{};
    for (int i = 0; i < 17; ++i) B[assembly_index(i, i)] = initial_hessian_diagonal[i];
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
        for (int j = 0; j < 17; ++j) be += B[packed_index<17>::assembly[i * 17 + j]] * e[j];
        EXPECT_NEAR(be, gamma[i], 1e-9 * (1.0 + std::fabs(gamma[i]))) << i;
    }
}

TEST(Bfgs, SkipsCountPerStageAndResetOnTheThird) {
    packed_block initial{};
    for (int i = 0; i < 11; ++i) initial[assembly_index(i, i)] = initial_hessian_diagonal[i];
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
