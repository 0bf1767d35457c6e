// SPDX-License-Identifier: BSD-2-Clause
// Stage-wise elimination of the condensed Newton system against an
// independent dense solve of the same 218 x 218 system.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cstdio>
#include <limits>

#include "fixtures/newton_system.h"

namespace quolex3 {
namespace {

using namespace quolex3::testing;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using MatrixXl = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;

// Reference solution: partial-pivoting LU of the dense matrix in extended
// precision, so that the comparison measures the stage-wise solve alone.
VectorXd dense_reference(const MatrixXd& K, const VectorXd& b) {
    const MatrixXl Kl = K.cast<long double>();
    const Eigen::Matrix<long double, Eigen::Dynamic, 1> x = Kl.partialPivLu().solve(b.cast<long double>());
    return x.cast<double>();
}

struct system_case {
    const char* name;
    unsigned seed;
    bool estimate;
    bool zero_rows;      // rows 1 and 4 of every C_k and all of C_3 zero
    double delta;
    bool model_patterns = false;  // C_k, G_k with the model's structural zeros
};

class NewtonSystem : public ::testing::TestWithParam<system_case> {};

TEST_P(NewtonSystem, StagewiseSolveMatchesDenseSolve) {
    const system_case& sc = GetParam();
    auto d = random_stage_data(sc.seed);
    d->estimate = sc.estimate;
    d->delta_p = d->delta_d = sc.delta;
    if (sc.estimate) d->c.fill(0.0);
    if (sc.model_patterns) apply_model_patterns(*d);
    if (sc.zero_rows) {
        for (int k = 0; k < n_dyn_stages; ++k)
            for (int j = 0; j < n_var_stage; ++j) d->C[k][n_states * j + 1] = d->C[k][n_states * j + 4] = 0.0;
        d->C[3].fill(0.0);
    }
    auto kkt = std::make_unique<kkt_system>();
    std::array<double, n_var> dz;
    std::array<double, n_dyn> dnu;
    ASSERT_TRUE(stagewise_solve(*kkt, *d, dz, dnu));

    // Definite blocks: 1x1 pivots only, positive stage and negative dual pivots.
    EXPECT_EQ(kkt->F0.nblocks, n_free_stage0);
    for (int k = 0; k < n_dyn_stages; ++k) {
        EXPECT_EQ(kkt->F[k].nblocks, n_var_stage);
        EXPECT_EQ(kkt->S[k].nblocks, n_states);
        for (int i = 0; i < n_states; ++i) EXPECT_LT(kkt->S[k].d[i], 0.0);
    }

    const MatrixXd K = dense_newton_matrix(*d);
    const VectorXd b = dense_rhs(*d);
    const VectorXd x = interleave(dz, dnu);
    const VectorXd ref = dense_reference(K, b);
    ASSERT_TRUE(ref.allFinite());
    const double rel = (x - ref).lpNorm<Eigen::Infinity>() / ref.lpNorm<Eigen::Infinity>();
    EXPECT_LE(rel, 1e-10);
    const double res = (K * x - b).lpNorm<Eigen::Infinity>() /
                       (K.lpNorm<Eigen::Infinity>() * x.lpNorm<Eigen::Infinity>());
    EXPECT_LE(res, 1e-12);
    char text[32];
    std::snprintf(text, sizeof text, "%.3e", rel);
    RecordProperty("relative_error", text);

    if (sc.estimate) {
        // With c = 0 the dynamics rows read C_k dz_k - dx_{k+1} = delta_d dnu_k.
        for (int k = 0; k < n_dyn_stages; ++k) {
            for (int i = 0; i < n_states; ++i) {
                double lhs = -dz[stage_offset(k + 1) + (n_var_stage - n_states) + i];
                double mag = std::fabs(lhs);
                for (int j = 0; j < stage_size(k); ++j) {
                    lhs += d->C[k][n_states * j + i] * dz[stage_offset(k) + j];
                    mag += std::fabs(d->C[k][n_states * j + i] * dz[stage_offset(k) + j]);
                }
                EXPECT_NEAR(lhs, d->delta_d * dnu[dyn_offset(k) + i], 64 * 2.2e-16 * mag);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewtonSystem,
    ::testing::Values(system_case{"iteration_a", 1, false, false, 1e-6},
                      system_case{"iteration_b", 2, false, false, 1e-6},
                      system_case{"iteration_c", 3, false, false, 1e-6},
                      system_case{"estimate", 4, true, false, 1e-6},
                      system_case{"estimate_initial_delta", 5, true, false, 0.000015849931924611133},
                      system_case{"zero_dynamics_rows", 6, false, true, 1e-6},
                      system_case{"estimate_zero_dynamics_rows", 7, true, true, 1e-6},
                      system_case{"model_patterns", 12, false, false, 1e-6, true},
                      system_case{"estimate_model_patterns", 13, true, false, 1e-6, true}),
    [](const ::testing::TestParamInfo<system_case>& info) { return std::string(info.param.name); });

TEST(NewtonSystemSweeps, ZeroRightHandSideGivesZeroStep) {
    auto d = random_stage_data(8);
    d->g.fill(0.0);
    d->c.fill(0.0);
    auto kkt = std::make_unique<kkt_system>();
    std::array<double, n_var> dz;
    std::array<double, n_dyn> dnu;
    ASSERT_TRUE(stagewise_solve(*kkt, *d, dz, dnu));
    for (double x : dz) EXPECT_EQ(x, 0.0);
    for (double x : dnu) EXPECT_EQ(x, 0.0);
}

// The assembled blocks are B_k + diag(Sigma_z,k) and G_k^T diag(Sigma_s,k) G_k;
// stage 0 fills only its leading 66 entries of the G-term.
TEST(NewtonSystemAssembly, StageBlocksAndGTerms) {
    auto d = random_stage_data(9);
    auto kkt = std::make_unique<kkt_system>();
    for (packed_block& p : kkt->gterm) p.fill(-7.0);
    kkt_assemble(*kkt, d->B, d->sigma_z, d->sigma_s, d->G);
    for (int k = 0; k < n_stages; ++k) {
        const int n = stage_size(k);
        const MatrixXd W = dense_stage_block(*d, k);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i <= j; ++i) {
                const int p = assembly_index(i, j);
                const double sz = i == j ? d->sigma_z[stage_offset(k) + i] : 0.0;
                EXPECT_EQ(kkt_working(*kkt, k, i, j), d->B[k][p] + sz);
                EXPECT_NEAR(kkt_working(*kkt, k, i, j) + kkt->gterm[k][p], W(i, j),
                            1e-12 * (1 + std::fabs(W(i, j))));
            }
        }
        for (int p = packed_size(n); p < packed_size(n_var_stage); ++p) {
            EXPECT_EQ(kkt->gterm[k][p], -7.0);
        }
    }
    kkt_assemble_estimate(*kkt, d->G);
    for (int j = 0; j < n_free_stage0; ++j)
        for (int i = 0; i <= j; ++i) EXPECT_EQ(kkt_working(*kkt, 0, i, j), i == j ? 1.0 : 0.0);
}

// The coupling X_k is formed on its non-zero columns only; the full 6 x 17
// kernels on -E give the same numbers.
TEST(NewtonSystemFactor, CouplingMatchesFullProducts) {
    auto d = random_stage_data(10);
    auto kkt = std::make_unique<kkt_system>();
    kkt_assemble(*kkt, d->B, d->sigma_z, d->sigma_s, d->G);
    ASSERT_TRUE(kkt_factor(*kkt, d->C, d->delta_p, d->delta_d));
    std::array<double, n_states * n_var_stage> minus_E{};
    for (int i = 0; i < n_states; ++i) minus_E[(n_var_stage - n_states + i) * n_states + i] = -1.0;
    for (int k = 0; k < n_dyn_stages; ++k) {
        std::array<double, n_states * n_var_stage> X;
        ldl_forward_multi<n_states, n_var_stage, 1, n_states>(kkt->S[k], minus_E.data(), X.data());
        ldl_diag_solve_multi<n_states, n_var_stage>(kkt->S[k], X.data());
        for (int i = 0; i < n_states * n_var_stage; ++i) EXPECT_EQ(kkt->X[k][i], X[i]) << "stage " << k << " entry " << i;
    }
}

// A non-finite entry in a stage block stops the sweep at that block; later
// blocks are not factored.
TEST(NewtonSystemFactor, NanInStageBlockFailsAndStopsTheSweep) {
    struct nan_case {
        const char* name;
        int stage;
        int entry;  // assembly-layout position in the working block
    };
    const nan_case cases[] = {
        {"stage 0 diagonal", 0, 2 * 3 / 2 + 2},
        {"stage 4 diagonal", 4, 9 * 10 / 2 + 9},
        {"stage 4 off-diagonal", 4, 12 * 13 / 2 + 3},
        {"stage 9 state corner", 9, 16 * 17 / 2 + 16},
    };
    for (const nan_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = random_stage_data(11);
        auto kkt = std::make_unique<kkt_system>();
        kkt_assemble(*kkt, d->B, d->sigma_z, d->sigma_s, d->G);
        d->B[c.stage][c.entry] = std::numeric_limits<double>::quiet_NaN();  // read in place
        for (auto& F : kkt->F) F.nblocks = -1;
        for (auto& S : kkt->S) S.nblocks = -1;
        EXPECT_FALSE(kkt_factor(*kkt, d->C, d->delta_p, d->delta_d));
        // Dual blocks k >= stage and stage blocks k + 1 > stage are untouched.
        for (int k = c.stage; k < n_dyn_stages; ++k) {
            EXPECT_EQ(kkt->S[k].nblocks, -1) << "dual block " << k;
            EXPECT_EQ(kkt->F[k].nblocks, -1) << "stage block " << k + 1;
        }
    }
}

}  // namespace
}  // namespace quolex3
