// SPDX-License-Identifier: BSD-2-Clause
// The stage callback on arbitrary stage vectors, parameters and stage
// indices, with any subset of null outputs. Every dense output sits between
// two canary-filled guard regions and starts marker-filled. After the call:
// the guards are intact, every position outside the pattern keeps its
// marker, every position inside holds the stage function's sparse result
// bit for bit, and a stage above 9 (read as unsigned) writes nothing.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "model/model.h"
#include "solver_QUOLEX3.h"

namespace {

using namespace quolex3_fuzz;
using quolex3::stage_cost;
using quolex3::stage_cost_sparsity;
using quolex3::stage_dynamics;
using quolex3::stage_dynamics_sparsity;
using quolex3::stage_inequalities;
using quolex3::stage_inequalities_sparsity;

constexpr int guard = 8;

// One dense output with guard regions on both sides.
template <int N>
struct guarded {
    std::array<double, N + 2 * guard> cells;
    double* data() { return cells.data() + guard; }
    void reset() {
        fill_bits(cells.data(), guard, canary_bits);
        fill_bits(data(), N, marker_bits);
        fill_bits(data() + N, guard, canary_bits);
    }
    bool guards_intact() const {
        return all_bits(cells.data(), guard, canary_bits) &&
               all_bits(cells.data() + guard + N, guard, canary_bits);
    }
    bool untouched() const { return all_bits(cells.data() + guard, N, marker_bits); }
};

// Checks a dense block against the sparse result of its stage function:
// inside the pattern the sparse value, outside it the marker.
void check_expansion(const int32_t* pattern, const double* sparse, const double* dense, int size,
                     const char* what) {
    const int32_t nrow = pattern[0];
    const int32_t ncol = pattern[1];
    const int32_t* colptr = pattern + 2;
    const int32_t* rowidx = pattern + 3 + ncol;
    check(nrow * ncol == size, what);
    std::array<bool, 272> in_pattern{};
    for (int32_t j = 0; j < ncol; ++j)
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
            const int32_t pos = j * nrow + rowidx[k];
            in_pattern[pos] = true;
            check(same_bits(dense[pos], sparse[k]), what);
        }
    for (int i = 0; i < size; ++i)
        if (!in_pattern[i]) check(bits(dense[i]) == marker_bits, what);
}

// The six patterns are well formed: sizes as the callback's buffers, column
// pointers from 0 and nondecreasing, rows in range and strictly increasing
// in each column. Returns nnz.
int check_pattern(const int32_t* pattern, int32_t nrow, int32_t ncol, int max_nnz) {
    check(pattern != nullptr, "pattern getter returns a pattern");
    check(pattern[0] == nrow && pattern[1] == ncol, "pattern dimensions");
    const int32_t* colptr = pattern + 2;
    const int32_t* rowidx = pattern + 3 + ncol;
    check(colptr[0] == 0 && colptr[ncol] <= max_nnz, "pattern column pointers");
    for (int32_t j = 0; j < ncol; ++j) {
        check(colptr[j] <= colptr[j + 1], "column pointers nondecreasing");
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
            check(rowidx[k] >= 0 && rowidx[k] < nrow, "row index in range");
            if (k > colptr[j]) check(rowidx[k - 1] < rowidx[k], "rows increasing in a column");
        }
    }
    return colptr[ncol];
}

struct nnz_counts {
    int cost_value, cost_grad, dyn_value, dyn_jac, ineq_value, ineq_jac;
};

nnz_counts patterns_checked() {
    nnz_counts n{};
    n.cost_value = check_pattern(stage_cost_sparsity(0), 1, 1, 1);
    n.cost_grad = check_pattern(stage_cost_sparsity(1), 1, 17, 17);
    n.dyn_value = check_pattern(stage_dynamics_sparsity(0), 6, 1, 6);
    n.dyn_jac = check_pattern(stage_dynamics_sparsity(1), 6, 17, 102);
    n.ineq_value = check_pattern(stage_inequalities_sparsity(0), 16, 1, 16);
    n.ineq_jac = check_pattern(stage_inequalities_sparsity(1), 16, 17, 272);
    check(stage_cost_sparsity(2) == nullptr && stage_dynamics_sparsity(-1) == nullptr &&
              stage_inequalities_sparsity(7) == nullptr,
          "pattern getters return null for other indices");
    return n;
}

// Sparse results of one stage function, with guards past the nnz entries
// (a stage function writing past its pattern shows here).
struct sparse_pair {
    std::array<double, 16 + guard> value;
    std::array<double, 56 + guard> deriv;
};

void eval_sparse(int (*fn)(const double* const*, double* const*), const double* const* in,
                 sparse_pair& s, int nnz_value, int nnz_deriv, const char* what) {
    fill_bits(s.value.data(), s.value.size(), canary_bits);
    fill_bits(s.deriv.data(), s.deriv.size(), canary_bits);
    double* out[2] = {s.value.data(), s.deriv.data()};
    check(fn(in, out) == 0, "stage function returns 0");
    check(all_bits(s.value.data() + nnz_value, s.value.size() - nnz_value, canary_bits), what);
    check(all_bits(s.deriv.data() + nnz_deriv, s.deriv.size() - nnz_deriv, canary_bits), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const nnz_counts nnz = patterns_checked();
    byte_reader r{data, size};
    const int32_t stage = r.i32();
    const uint8_t mask = r.u8();  // bit set: that argument is null
    const double acc_start = r.f64();
    double z[17];
    double p[5];
    for (double& v : z) v = r.f64();
    for (double& v : p) v = r.f64();
    const double* zp = (mask & 0x80) ? nullptr : z;
    const double* pp = (mask & 0x40) ? nullptr : p;

    static guarded<1> acc;
    static guarded<17> grad;
    static guarded<6> dyn;
    static guarded<102> dyn_jac;
    static guarded<16> ineq;
    static guarded<272> ineq_jac;
    acc.reset();
    grad.reset();
    dyn.reset();
    dyn_jac.reset();
    ineq.reset();
    ineq_jac.reset();
    acc.data()[0] = acc_start;

    double* acc_arg = (mask & 0x01) ? nullptr : acc.data();
    double* grad_arg = (mask & 0x02) ? nullptr : grad.data();
    double* dyn_arg = (mask & 0x04) ? nullptr : dyn.data();
    double* dyn_jac_arg = (mask & 0x08) ? nullptr : dyn_jac.data();
    double* ineq_arg = (mask & 0x10) ? nullptr : ineq.data();
    double* ineq_jac_arg = (mask & 0x20) ? nullptr : ineq_jac.data();

    solver_QUOLEX3_stage_eval(zp, nullptr, nullptr, pp, acc_arg, grad_arg, dyn_arg, dyn_jac_arg,
                              ineq_arg, ineq_jac_arg, nullptr, stage, 0, 0);

    check(acc.guards_intact() && grad.guards_intact() && dyn.guards_intact() &&
              dyn_jac.guards_intact() && ineq.guards_intact() && ineq_jac.guards_intact(),
          "nothing written past a buffer");

    const uint32_t k = static_cast<uint32_t>(stage);
    if (k > 9) {
        check(same_bits(acc.data()[0], acc_start), "stage above 9 leaves the accumulator");
        check(grad.untouched() && dyn.untouched() && dyn_jac.untouched() && ineq.untouched() &&
                  ineq_jac.untouched(),
              "stage above 9 writes nothing");
        return 0;
    }

    const double* in[4] = {zp, pp, nullptr, nullptr};
    sparse_pair cost, dynamics, inequalities;
    eval_sparse(stage_cost, in, cost, nnz.cost_value, nnz.cost_grad, "cost within its pattern");
    eval_sparse(stage_dynamics, in, dynamics, nnz.dyn_value, nnz.dyn_jac,
                "dynamics within their pattern");
    eval_sparse(stage_inequalities, in, inequalities, nnz.ineq_value, nnz.ineq_jac,
                "inequalities within their pattern");

    if (acc_arg) {
        // The payload of a NaN sum depends on the operand order the compiler
        // picks, so two NaNs count as equal here.
        const double expected = acc_start + cost.value[0];
        const double got = acc.data()[0];
        check(same_bits(got, expected) || (std::isnan(got) && std::isnan(expected)),
              "accumulator gains the stage cost");
    }
    if (grad_arg)
        check_expansion(stage_cost_sparsity(1), cost.deriv.data(), grad.data(), 17, "gradient");
    else
        check(grad.untouched(), "null gradient");
    if (k == 9) {
        check(dyn.untouched() && dyn_jac.untouched(), "stage 9 writes no dynamics");
    } else {
        if (dyn_arg)
            check_expansion(stage_dynamics_sparsity(0), dynamics.value.data(), dyn.data(), 6,
                            "dynamics value");
        if (dyn_jac_arg)
            check_expansion(stage_dynamics_sparsity(1), dynamics.deriv.data(), dyn_jac.data(), 102,
                            "dynamics Jacobian");
    }
    if (ineq_arg)
        check_expansion(stage_inequalities_sparsity(0), inequalities.value.data(), ineq.data(), 16,
                        "inequality value");
    if (ineq_jac_arg)
        check_expansion(stage_inequalities_sparsity(1), inequalities.deriv.data(), ineq_jac.data(),
                        272, "inequality Jacobian");
    // Null outputs are untouched.
    if (!dyn_arg) check(dyn.untouched(), "null dynamics value");
    if (!dyn_jac_arg) check(dyn_jac.untouched(), "null dynamics Jacobian");
    if (!ineq_arg) check(ineq.untouched(), "null inequality value");
    if (!ineq_jac_arg) check(ineq_jac.untouched(), "null inequality Jacobian");
    return 0;
}
