// SPDX-License-Identifier: BSD-2-Clause
// The stage products over the model's patterns against the plain sums they
// stand for (every sum from 0.0 in increasing index), bit for bit, on the
// model's Jacobians with the faults that must send a block or a vector to
// the full products; and the scan that finds NaNs and marks the blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "solver/iteration.h"
#include "solver/stage_products.h"
#include "fixtures/scenarios.h"

namespace {

using namespace quolex3;
namespace sc = quolex3_scenarios;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Blocks are stored by columns: row r of column j sits at j * n_ineq_stage + r in G and at j *
// n_states + r in C. The {} initialisers make them zero, so the columns of stage 0 that
// model_jacobians does not fill hold 0.0.
struct jacobians {
    std::array<dyn_jacobian, n_dyn_stages> C{};
    std::array<ineq_jacobian, n_stages> G{};
};

// The model's Jacobians at the guess of a scenario (stage 0 in its first 11
// columns, as in the solver).
std::unique_ptr<jacobians> model_jacobians() {
    auto J = std::make_unique<jacobians>();
    const solver_QUOLEX3_params p = sc::make_params(sc::table[4]);
    for (int k = 0; k < n_stages; ++k) {
        double z[n_var_stage];
        for (int j = 0; j < n_var_stage; ++j) z[j] = p.x0[n_var_stage * k + j];
        // The states of stage 0 come from xinit, not from the guess x0, so the first Jacobians are
        // taken at the given initial state.
        if (k == 0)
            for (int i = 0; i < n_states; ++i) z[first_state + i] = p.xinit[i];
        dyn_jacobian C{};
        ineq_jacobian G{};
        // The last stage has no dynamics, so it passes null for C. The local blocks have full
        // width, and only the first stage_size(k) columns are copied afterwards, which leaves the
        // tail of stage 0 at zero.
        solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p.all_parameters + n_param_stage * k, nullptr, nullptr,
                                  nullptr, k < n_dyn_stages ? C.data() : nullptr, nullptr, G.data(),
                                  nullptr, k, 0, 0);
        const int n = stage_size(k);
        for (int i = 0; i < n_ineq_stage * n; ++i) J->G[k][i] = G[i];
        if (k < n_dyn_stages)
            for (int i = 0; i < n_states * n; ++i) J->C[k][i] = C[i];
    }
    return J;
}

// A copy of the Jacobians at an address 16-byte aligned plus shift bytes
// (0 or 8): the products and the scan take aligned loads only where the
// blocks are at multiples of 16 bytes, and must give the same numbers.
struct placed_jacobians {
    // bytes owns the storage and J points into it, so J is valid only as long as this object keeps
    // the buffer.
    std::unique_ptr<unsigned char[]> bytes;
    jacobians* J;
    placed_jacobians(const jacobians& from, int shift)
        : bytes(new unsigned char[sizeof(jacobians) + 32]) {
        // Rounds up to a multiple of 16, then adds the shift. An address of 24 gives (24 + 15) /
        // 16 * 16 = 32, and 40 with shift 8. At most 15 + 8 = 23 bytes are skipped, which the 32
        // spare bytes cover.
        const auto at = (reinterpret_cast<std::uintptr_t>(bytes.get()) + 15) / 16 * 16 + shift;
        J = new (reinterpret_cast<void*>(at)) jacobians(from);
    }
};

// A shift of 8 keeps each double aligned but puts the start of the struct off the 16-byte
// boundary, so each case runs at both placements.
constexpr int shifts[] = {0, 8};

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// ASSERT_TRUE returns from this helper only: the first differing entry of an array is reported and
// the calling test goes on to its next comparison.
template <std::size_t N>
void expect_same(const std::array<double, N>& got, const std::array<double, N>& want,
                 const std::string& what) {
    for (std::size_t i = 0; i < N; ++i) {
        ASSERT_TRUE(same_bits(got[i], want[i])) << what << " entry " << i << ": " << got[i]
                                                << " != " << want[i];
    }
}

// Plain sums in increasing index from 0.0.
void plain_products(const jacobians& J, const std::array<double, n_ineq>& v,
                    const std::array<double, n_var>& dz, const std::array<double, n_dyn>& nu,
                    std::array<double, n_var>& gt_v, std::array<double, n_ineq>& g_dz,
                    std::array<double, n_var>& ct_nu, kkt_system& gterm) {
    // The outputs follow different rules: gt_v is added to, g_dz is overwritten, and ct_nu is
    // written for the stages with dynamics only. The caller must therefore seed gt_v and ct_nu
    // with the same values it gives the solver's versions.
    for (int k = 0; k < n_stages; ++k) {
        const int n = stage_size(k), zo = stage_offset(k), so = ineq_offset(k);
        const double* G = J.G[k].data();
        for (int j = 0; j < n; ++j) {
            double t = 0.0;
            for (int r = 0; r < n_ineq_stage; ++r) t = t + G[j * n_ineq_stage + r] * v[so + r];
            // The sum is finished in t and added once. Adding each term straight to gt_v would
            // round differently and break the bitwise comparison.
            gt_v[zo + j] = gt_v[zo + j] + t;
        }
        for (int r = 0; r < n_ineq_stage; ++r) {
            double t = 0.0;
            for (int j = 0; j < n; ++j) t = t + G[j * n_ineq_stage + r] * dz[zo + j];
            g_dz[so + r] = t;
        }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
                double t = 0.0;
                // Evaluated as (G_i * G_j) * v, from left to right. Regrouping the factors may
                // change the last bit, or where an overflow occurs.
                for (int r = 0; r < n_ineq_stage; ++r) t = t + G[i * n_ineq_stage + r] * G[j * n_ineq_stage + r] * v[so + r];
                gterm.gterm[k][assembly_index(i, j)] = t;
            }
        if (k < n_dyn_stages) {
            for (int j = 0; j < n; ++j) {
                double t = 0.0;
                for (int r = 0; r < n_states; ++r) t = t + J.C[k][j * n_states + r] * nu[dyn_offset(k) + r];
                ct_nu[zo + j] = t;
            }
        }
    }
}

// The lambdas in the table capture nothing, which lets them convert to this plain function
// pointer. Each one edits the test's own copies of the Jacobians and of v, dz and nu.
struct product_case {
    const char* name;
    void (*fault)(jacobians&, std::array<double, n_ineq>&, std::array<double, n_var>&,
                  std::array<double, n_dyn>&);
};

// No row puts a NaN into a Jacobian, because the test requires scan_jacobians to return false
// before it compares products.
const product_case product_cases[] = {
    {"model pattern", [](jacobians&, auto&, auto&, auto&) {}},
    {"entry outside the pattern",
     [](jacobians& J, auto&, auto&, auto&) { J.G[3][n_ineq_stage * 12 + 0] = 0.75; J.C[2][n_states * 0 + 4] = -2.0; }},
    {"signed zeros", [](jacobians& J, auto& v, auto& dz, auto& nu) {
         J.G[5][n_ineq_stage * 0 + 3] = -0.0;  // outside the pattern: still a zero
         J.G[5][n_ineq_stage * 0 + 8] = -0.0;  // inside
         v[ineq_offset(5) + 8] = -0.0;
         dz[stage_offset(5)] = -0.0;
         nu[dyn_offset(5)] = -0.0;
     }},
    {"infinite Jacobian entry", [](jacobians& J, auto&, auto&, auto&) {
         // Infinity times a zero entry is NaN, so a sum that skips the zeros of the pattern would
         // miss NaNs that the plain sum produces.
         J.G[2][n_ineq_stage * 10 + 0] = inf;
         J.C[4][n_states * 10 + 1] = -inf;
     }},
    {"infinite and NaN vector entries", [](jacobians&, auto& v, auto& dz, auto& nu) {
         // The flags come from the Jacobians alone and say nothing of this entry. The plain sum
         // for column 0 contains 0 * inf = NaN, which a sum over the pattern's rows would not see.
         v[ineq_offset(1) + 12] = inf;  // a row that column 0 of the pattern lacks
         dz[stage_offset(6) + 2] = nan_value;
         nu[dyn_offset(3) + 0] = -inf;
     }},
    {"huge entries", [](jacobians& J, auto& v, auto&, auto&) {
         // Each input is finite here; the infinity first arises in a product such as 1e300 *
         // 1e300.
         J.G[7][n_ineq_stage * 14 + 2] = 1e300;
         v[ineq_offset(7) + 2] = 1e300;  // overflows to inf inside the sums
     }},
};

TEST(StageProducts, PatternSumsGiveThePlainSums) {
    const auto base = model_jacobians();
    for (const int shift : shifts)
    for (const product_case& c : product_cases) {
        // A fresh copy for each case and shift, so a fault never carries over into the next one.
        const placed_jacobians placed(*base, shift);
        jacobians* J = placed.J;
        const std::string what = std::string(c.name) + (shift ? ", shifted" : "");
        std::array<double, n_ineq> v;
        std::array<double, n_var> dz;
        std::array<double, n_dyn> nu;
        // Seeded anew each time, so all cases and both shifts start from the same vectors and
        // differ only by the fault.
        sc::rng r(7);
        for (double& x : v) x = r.uniform(0.1, 3.0);
        for (double& x : dz) x = r.uniform(-1.0, 1.0);
        for (double& x : nu) x = r.uniform(-2.0, 2.0);
        c.fault(*J, v, dz, nu);

        pattern_flags flags;
        // The scan has to run before the products, since it fills the flags that they take.
        ASSERT_FALSE(scan_jacobians(J->C, J->G, flags)) << what;
        std::array<double, n_var> gt_v, want_gt_v, ct_nu, want_ct_nu;
        // Non-zero seeds show whether G^T v is added to what was there, and whether the last stage
        // of ct_nu, which has no dynamics, is left untouched.
        for (int i = 0; i < n_var; ++i) gt_v[i] = want_gt_v[i] = ct_nu[i] = want_ct_nu[i] = 0.5 * i;
        std::array<double, n_ineq> g_dz, want_g_dz;
        auto kkt = std::make_unique<kkt_system>();
        auto want = std::make_unique<kkt_system>();
        add_gt_times(J->G, flags, v, gt_v);
        g_times(J->G, flags, dz, g_dz);
        ct_times(J->C, flags, nu, ct_nu);
        assemble_gterms(*kkt, J->G, flags, v.data());
        plain_products(*J, v, dz, nu, want_gt_v, want_g_dz, want_ct_nu, *want);

        // The Lagrangian's gradient fuses the products per entry:
        // ((C^T nu - nu of the stage before on the states) + grad) + G^T v.
        std::array<double, n_var> grad, lg, want_lg;
        for (int i = 0; i < n_var; ++i) grad[i] = r.uniform(-1.0, 1.0);
        grad[stage_offset(n_stages - 1)] = -0.0;  // 0.0 + -0.0 in the last stage
        // lg is passed in uninitialised and compared in full, so the call has to write each entry.
        lagrangian_gradient(J->C, J->G, flags, grad, nu, v, lg);
        for (int k = 0; k < n_stages; ++k)
            for (int j = 0; j < stage_size(k); ++j) {
                double x = 0.0, t = 0.0;
                // In the last stage the loop condition fails at once and x stays 0.0.
                for (int r = 0; r < n_states && k < n_dyn_stages; ++r)
                    x = x + J->C[k][j * n_states + r] * nu[dyn_offset(k) + r];
                // State j of stage k also takes away the multiplier of stage k - 1: at j =
                // first_state in stage 3 that is nu[dyn_offset(2)]. Stage 0 has no stage before
                // it.
                if (k > 0 && j >= first_state) x = x - nu[dyn_offset(k - 1) + j - first_state];
                for (int r = 0; r < n_ineq_stage; ++r)
                    t = t + J->G[k][j * n_ineq_stage + r] * v[ineq_offset(k) + r];
                want_lg[stage_offset(k) + j] = (x + grad[stage_offset(k) + j]) + t;
            }

        expect_same(lg, want_lg, what + ", Lagrangian gradient");
        expect_same(gt_v, want_gt_v, what + ", G^T v");
        expect_same(g_dz, want_g_dz, what + ", G dz");
        expect_same(ct_nu, want_ct_nu, what + ", C^T nu");
        for (int k = 0; k < n_stages; ++k) {
            // Sized for the widest stage because expect_same needs a fixed length. Only the
            // entries in use are copied, so whatever lies beyond them in the smaller stage 0 is
            // not compared.
            std::array<double, packed_size(n_var_stage)> got{}, ref{};
            for (int i = 0; i < packed_size(stage_size(k)); ++i) {
                got[i] = kkt->gterm[k][i];
                ref[i] = want->gterm[k][i];
            }
            expect_same(got, ref, what + ", G-term of stage " + std::to_string(k));
        }
    }
}

// Unit weights (the multiplier estimate) give the plain G^T G.
TEST(StageProducts, UnitWeightGterms) {
    const auto J = model_jacobians();
    pattern_flags flags;
    ASSERT_FALSE(scan_jacobians(J->C, J->G, flags));
    auto kkt = std::make_unique<kkt_system>();
    // A null weight pointer stands for a weight of 1.0 in each row.
    assemble_gterms(*kkt, J->G, flags, nullptr);
    // The narrower first stage, one in the middle, and the last, which has no dynamics.
    for (int k : {0, 4, 9}) {
        const int n = stage_size(k);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
                double t = 0.0;
                for (int r = 0; r < n_ineq_stage; ++r) t = t + J->G[k][i * n_ineq_stage + r] * J->G[k][j * n_ineq_stage + r] * 1.0;
                EXPECT_TRUE(same_bits(kkt->gterm[k][assembly_index(i, j)], t))
                    << "stage " << k << " (" << i << ", " << j << ")";
            }
    }
}

struct scan_case {
    const char* name;
    void (*fault)(jacobians&);
    // Damages one copy of the Jacobians; nan is the value the scan must then return.
    bool nan;
    int g_stage, c_stage;  // the block no longer marked, or -1
};

// Only the value counts outside the pattern: 1e-300 is non-zero and costs G of stage 4 its mark,
// while -0.0 is still a zero and keeps it. An infinity costs the mark even inside the pattern, but
// is not reported as NaN.
const scan_case scan_cases[] = {
    {"model pattern", [](jacobians&) {}, false, -1, -1},
    {"non-zero outside the pattern", [](jacobians& J) { J.G[4][n_ineq_stage * 0 + 0] = 1e-300; }, false, 4, -1},
    {"negative zero outside the pattern", [](jacobians& J) { J.G[4][n_ineq_stage * 0 + 0] = -0.0; }, false, -1, -1},
    {"infinity inside the pattern", [](jacobians& J) { J.C[6][n_states * 15 + 3] = inf; }, false, -1, 6},
    {"NaN inside the pattern", [](jacobians& J) { J.G[9][n_ineq_stage * 16 + 5] = nan_value; }, true, 9, -1},
    {"NaN outside the pattern", [](jacobians& J) { J.C[0][n_states * 0 + 0] = -nan_value; }, true, -1, 0},
    {"NaN in the last entry", [](jacobians& J) { J.C[8][n_states * n_var_stage - 1] = nan_value; }, true, -1, 8},
    {"stage 0 beyond its 11 columns", [](jacobians& J) {
         // The first entry after the columns in use. The scan must neither report this NaN nor
         // drop the mark of stage 0.
         J.G[0][n_ineq_stage * n_free_stage0] = nan_value;
         J.C[0][n_states * n_var_stage - 1] = 5.0;
     }, false, -1, -1},
};

TEST(StageProducts, ScanFindsNaNsAndMarksTheBlocks) {
    const auto base = model_jacobians();
    for (const int shift : shifts)
    for (const scan_case& c : scan_cases) {
        const placed_jacobians placed(*base, shift);
        jacobians* J = placed.J;
        const std::string what = std::string(c.name) + (shift ? ", shifted" : "");
        c.fault(*J);
        pattern_flags flags;
        EXPECT_EQ(scan_jacobians(J->C, J->G, flags), c.nan) << what;
        if (c.nan) continue;  // the solve stops; the marks are not used
        // With g_stage = -1 no k matches, so each block must stay marked; otherwise exactly the
        // named one loses its mark.
        for (int k = 0; k < n_stages; ++k) EXPECT_EQ(flags.G[k], k != c.g_stage) << what << " G " << k;
        for (int k = 0; k < n_dyn_stages; ++k) EXPECT_EQ(flags.C[k], k != c.c_stage) << what << " C " << k;
    }
}

}  // namespace
