// SPDX-License-Identifier: BSD-2-Clause
// The stage callback: expansion into dense buffers, the accumulator, the
// stage kinds, invalid stage indices and the null conventions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#include "model/model.h"
#include "tests/model/model_eval.h"
#include "fixtures/vehicle_points.h"

namespace {

using quolex3_test::dense_stage;
using quolex3_test::evaluate;

// Compared with == throughout, which works because an untouched entry keeps its exact bits.
constexpr double marker = -12345.678;

// Every dense buffer filled with the marker before the call.
struct marked_buffers {
    // Not marked: the callback adds to the accumulator, so it needs a real starting value.
    double cost = 0;
    std::array<double, 17> gradient;
    std::array<double, 6> phi;
    std::array<double, 102> phi_jacobian;
    std::array<double, 16> h;
    std::array<double, 272> h_jacobian;
    marked_buffers() {
        gradient.fill(marker);
        phi.fill(marker);
        phi_jacobian.fill(marker);
        h.fill(marker);
        h_jacobian.fill(marker);
    }
    // The accumulator is a separate argument so that a test can pass its own start value instead
    // of the cost member.
    void call(const double* z, const double* p, int32_t stage, double* accumulator) {
        solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p, accumulator, gradient.data(), phi.data(),
                                  phi_jacobian.data(), h.data(), h_jacobian.data(), nullptr,
                                  stage, 7, 0);
    }
};

template <std::size_t N>
int count_marker(const std::array<double, N>& a) {
    return static_cast<int>(std::count(a.begin(), a.end(), marker));
}

// Marker kept exactly outside the pattern, overwritten inside it.
template <std::size_t N>
void expect_marker_outside(const std::array<double, N>& a, const int32_t* pattern) {
    // The first pattern entry is the row count, which splits a dense column-by-column index: with
    // 6 rows, entry 63 is row 3, column 10. For the gradient the count is 1, so the entry number
    // is the column.
    const int nrow = pattern[0];
    for (std::size_t e = 0; e < N; ++e) {
        const bool inside = quolex3_test::in_pattern(pattern, static_cast<int>(e) % nrow,
                                                     static_cast<int>(e) / nrow);
        // Fails both when an entry outside the pattern was written and when one inside it was
        // skipped.
        EXPECT_EQ(a[e] == marker, !inside) << "entry " << e;
    }
}

// Members are initialized in declaration order, so c has to stay ahead of z, which is built from
// it.
struct StageEval : ::testing::Test {
    const quolex3_test::vehicle_case& c = quolex3_test::vehicle_cases()[2];
    std::array<double, 17> z = quolex3_test::stage_vector(c);
};

TEST_F(StageEval, WritesOnlyPatternPositions) {
    // The first, a middle and the last of the stages that have dynamics; stage 9 has its own test.
    for (int32_t stage : {0, 4, 8}) {
        SCOPED_TRACE(stage);
        marked_buffers b;
        b.call(z.data(), c.p.data(), stage, &b.cost);
        // Markers left are the dense size minus the pattern size: 17 - 10 = 7, 102 - 29 = 73 and
        // 272 - 56 = 216. The value vectors phi and h are full, so none remain there.
        EXPECT_EQ(count_marker(b.gradient), 7);
        EXPECT_EQ(count_marker(b.phi), 0);
        EXPECT_EQ(count_marker(b.phi_jacobian), 73);
        EXPECT_EQ(count_marker(b.h), 0);
        EXPECT_EQ(count_marker(b.h_jacobian), 216);
        expect_marker_outside(b.gradient, quolex3::stage_cost_sparsity(1));
        expect_marker_outside(b.phi_jacobian, quolex3::stage_dynamics_sparsity(1));
        expect_marker_outside(b.h_jacobian, quolex3::stage_inequalities_sparsity(1));
    }
}

// Stage 9 is the last of the ten and has no successor to predict, so both dynamics buffers keep
// all their markers while cost and inequalities are evaluated as usual.
TEST_F(StageEval, LastStageLeavesDynamicsBuffersAlone) {
    marked_buffers b;
    b.call(z.data(), c.p.data(), 9, &b.cost);
    EXPECT_EQ(count_marker(b.phi), 6);
    EXPECT_EQ(count_marker(b.phi_jacobian), 102);
    EXPECT_EQ(count_marker(b.gradient), 7);
    EXPECT_EQ(count_marker(b.h_jacobian), 216);
    // Cost and inequalities are those of any other stage.
    const dense_stage d = evaluate(z.data(), c.p.data(), 0);
    EXPECT_EQ(b.cost, d.cost);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.h[i], d.h[i]);
}

TEST_F(StageEval, InvalidStageIndexWritesNothing) {
    // 10 is the first index past the horizon. The extremes and the negative values cover both ends
    // of the range check.
    for (int32_t stage : {10, 11, 1000, INT32_MAX, -1, INT32_MIN}) {
        SCOPED_TRACE(stage);
        marked_buffers b;
        // Starting from a nonzero value shows a reset to 0 as well as an unwanted addition.
        double accumulator = 1.5;
        b.call(z.data(), c.p.data(), stage, &accumulator);
        EXPECT_EQ(accumulator, 1.5);
        EXPECT_EQ(count_marker(b.gradient), 17);
        EXPECT_EQ(count_marker(b.phi), 6);
        EXPECT_EQ(count_marker(b.phi_jacobian), 102);
        EXPECT_EQ(count_marker(b.h), 16);
        EXPECT_EQ(count_marker(b.h_jacobian), 272);
    }
}

TEST_F(StageEval, AccumulatorAddsTheStageCost) {
    const double cost = evaluate(z.data(), c.p.data()).cost;
    // A zero cost would make the sum below pass even if nothing were added.
    ASSERT_GT(cost, 0);
    marked_buffers b;
    double accumulator = 1.5;
    b.call(z.data(), c.p.data(), 3, &accumulator);
    // Exact equality holds only if the stage cost is summed first and then added once; adding term
    // by term to the accumulator could round differently.
    EXPECT_EQ(accumulator, 1.5 + cost);

    // Over a horizon, from a reset to 0: the total of the ten stage costs.
    double total = 0, expected = 0;
    // Seven cases serve ten stages, so stages 7 to 9 reuse cases 0 to 2. The shift of z[14], which
    // enters the cost squared, keeps the repeats from being identical.
    for (int32_t k = 0; k < 10; ++k) {
        auto zk = quolex3_test::stage_vector(quolex3_test::vehicle_cases()[k % 7]);
        zk[14] += 0.001 * k;
        const double* pk = quolex3_test::vehicle_cases()[k % 7].p.data();
        solver_QUOLEX3_stage_eval(zk.data(), nullptr, nullptr, pk, &total, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, k, 0, 0);
        expected += evaluate(zk.data(), pk).cost;
    }
    // The tolerance is relative to the total, so it does not depend on how large the costs of the
    // cases are.
    EXPECT_NEAR(total, expected, 1e-12 * expected);
}

TEST_F(StageEval, NullOutputsSkipOnlyTheirOwnExpansion) {
    const dense_stage full = evaluate(z.data(), c.p.data());
    // No accumulator: everything else unchanged.
    dense_stage b;
    solver_QUOLEX3_stage_eval(z.data(), nullptr, nullptr, c.p.data(), nullptr,
                              b.gradient.data(), b.phi.data(), b.phi_jacobian.data(),
                              b.h.data(), b.h_jacobian.data(), nullptr, 0, 0, 0);
    // Whole arrays can be compared with == because both start zeroed, which makes the positions
    // outside the patterns equal too. A NaN would fail here, so the chosen point must give finite
    // results.
    EXPECT_EQ(b.gradient, full.gradient);
    EXPECT_EQ(b.phi, full.phi);
    EXPECT_EQ(b.phi_jacobian, full.phi_jacobian);
    EXPECT_EQ(b.h, full.h);
    EXPECT_EQ(b.h_jacobian, full.h_jacobian);
    // One output at a time; the others null.
    double* none = nullptr;
    // Each pass hands over one real buffer and four nulls, so an output that relied on another
    // buffer being present would come out different from the full run.
    for (int which = 0; which < 5; ++which) {
        SCOPED_TRACE(which);
        dense_stage one;
        solver_QUOLEX3_stage_eval(z.data(), nullptr, nullptr, c.p.data(), nullptr,
                                  which == 0 ? one.gradient.data() : none,
                                  which == 1 ? one.phi.data() : none,
                                  which == 2 ? one.phi_jacobian.data() : none,
                                  which == 3 ? one.h.data() : none,
                                  which == 4 ? one.h_jacobian.data() : none, nullptr, 0, 0, 0);
        // All five comparisons are computed, but only the one for the requested buffer is
        // asserted; the other arrays were never handed over and are still zero.
        const bool same[5] = {one.gradient == full.gradient, one.phi == full.phi,
                              one.phi_jacobian == full.phi_jacobian, one.h == full.h,
                              one.h_jacobian == full.h_jacobian};
        EXPECT_TRUE(same[which]);
    }
    // All null: evaluates and writes nowhere.
    solver_QUOLEX3_stage_eval(z.data(), nullptr, nullptr, c.p.data(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
}

TEST_F(StageEval, NullStageAndParametersReadAsZeros) {
    marked_buffers b;
    double accumulator = 0;
    b.call(nullptr, nullptr, 0, &accumulator);
    // Each cost term vanishes at z = 0, so the sum is exactly 0 even though some gradient weights
    // are not.
    EXPECT_EQ(accumulator, 0.0);
    // Explicit zeros give the same bits in every buffer, markers outside the
    // patterns and non-finite values included (the cost values themselves:
    // StageCost.NullInputsGiveZeroCostAndParameterFreeWeights).
    const std::array<double, 17> z0{};
    const std::array<double, 5> p0{};
    marked_buffers e;
    e.call(z0.data(), p0.data(), 0, &e.cost);
    // Bytes are compared rather than values: phi[3] is not finite at zero speed, and a NaN never
    // equals itself under ==.
    EXPECT_EQ(std::memcmp(&b.gradient, &e.gradient, sizeof b.gradient), 0);
    EXPECT_EQ(std::memcmp(&b.phi, &e.phi, sizeof b.phi), 0);
    EXPECT_EQ(std::memcmp(&b.h_jacobian, &e.h_jacobian, sizeof b.h_jacobian), 0);
}

TEST_F(StageEval, SpareArgumentsAreNotRead) {
    const dense_stage plain = evaluate(z.data(), c.p.data());
    // Room for 300 values covers a dense 17 by 17 Hessian, which needs 289.
    std::array<double, 300> garbage;
    // NaN spreads through arithmetic, so using a spare argument in a result would break the ==
    // checks below.
    garbage.fill(std::numeric_limits<double>::quiet_NaN());
    dense_stage d;
    // Stage 5 is compared with a run at stage 0, which works because stages 0 to 8 share the same
    // functions. The odd trailing integers -3 and 99 must not matter either.
    solver_QUOLEX3_stage_eval(z.data(), garbage.data(), garbage.data(), c.p.data(), &d.cost,
                              d.gradient.data(), d.phi.data(), d.phi_jacobian.data(), d.h.data(),
                              d.h_jacobian.data(), garbage.data(), 5, -3, 99);
    EXPECT_EQ(d.cost, plain.cost);
    EXPECT_EQ(d.phi_jacobian, plain.phi_jacobian);
    EXPECT_EQ(d.h_jacobian, plain.h_jacobian);
    EXPECT_TRUE(std::isnan(garbage[0]));  // Hessian buffer untouched
}

// ---- Patterns and their expansion -------------------------------------------

TEST(Patterns, WellFormedWithTheStatedSizes) {
    // In nrow and nnz, index 0 describes the value and index 1 its derivative, the same index that
    // is passed to get().
    struct { const int32_t* (*get)(int32_t); int nrow[2]; int nnz[2]; } funcs[] = {
        {quolex3::stage_cost_sparsity, {1, 1}, {1, 10}},
        {quolex3::stage_dynamics_sparsity, {6, 6}, {6, 29}},
        {quolex3::stage_inequalities_sparsity, {16, 16}, {16, 56}},
    };
    for (const auto& f : funcs) {
        for (int i = 0; i < 2; ++i) {
            const int32_t* pat = f.get(i);
            ASSERT_NE(pat, nullptr);
            EXPECT_EQ(pat[0], f.nrow[i]);
            // A value is a single column; a derivative has one column for each of the 17 stage
            // variables.
            EXPECT_EQ(pat[1], i == 0 ? 1 : 17);
            const int32_t ncol = pat[1];
            // The layout is the row count, the column count, ncol + 1 column starts, then the row
            // indices. With 17 columns the starts begin at offset 2 and the row indices at 2 + 18
            // = 20.
            const int32_t* colptr = pat + 2;
            const int32_t* rowidx = colptr + ncol + 1;
            EXPECT_EQ(colptr[0], 0);
            EXPECT_EQ(colptr[ncol], f.nnz[i]);
            for (int32_t j = 0; j < ncol; ++j) {
                // Equal neighbours are allowed: they mark an empty column.
                EXPECT_LE(colptr[j], colptr[j + 1]);
                for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
                    EXPECT_GE(rowidx[k], 0);
                    EXPECT_LT(rowidx[k], pat[0]);
                    if (k > colptr[j]) {
                        // Strictly rising rows within a column rule out duplicates, which would
                        // make the entry count disagree with the number of dense positions.
                        EXPECT_LT(rowidx[k - 1], rowidx[k]);
                    }
                }
            }
        }
        // An index other than 0 or 1 yields null instead of a pattern.
        EXPECT_EQ(f.get(2), nullptr);
        EXPECT_EQ(f.get(-1), nullptr);
    }
}

TEST(StageFunctions, NullOutputSlotIsNotWritten) {
    const auto z = quolex3_test::stage_vector(quolex3_test::vehicle_cases()[0]);
    // The first two input slots hold the stage vector and the parameters; the other two stay null
    // in each call.
    const double* in[4] = {z.data(), quolex3_test::vehicle_cases()[0].p.data(), nullptr, nullptr};
    using fn = int (*)(const double* const*, double* const*);
    struct { fn f; int nvalue; int nderiv; } funcs[] = {
        {quolex3::stage_cost, 1, 10},
        {quolex3::stage_dynamics, 6, 29},
        {quolex3::stage_inequalities, 16, 56},
    };
    for (const auto& f : funcs) {
        // 56 is the largest count in the table, so one size fits all three functions. The two full
        // arrays are left unset and are read below only up to the function's own count.
        std::array<double, 56> value_full, deriv_full, value_only, deriv_only;
        value_only.fill(marker);
        deriv_only.fill(marker);
        double* both[2] = {value_full.data(), deriv_full.data()};
        double* first[2] = {value_only.data(), nullptr};
        double* second[2] = {nullptr, deriv_only.data()};
        EXPECT_EQ(f.f(in, both), 0);
        EXPECT_EQ(f.f(in, first), 0);
        EXPECT_EQ(f.f(in, second), 0);
        for (int e = 0; e < 56; ++e) {
            // Entries below the count must match the full run bit for bit, and the rest must keep
            // the marker, which also catches a write past the end.
            EXPECT_EQ(value_only[e], e < f.nvalue ? value_full[e] : marker) << e;
            EXPECT_EQ(deriv_only[e], e < f.nderiv ? deriv_full[e] : marker) << e;
        }
    }
}

}  // namespace
