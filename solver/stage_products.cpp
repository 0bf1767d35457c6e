// SPDX-License-Identifier: BSD-2-Clause
// Stage products over the model's sparsity patterns, with the full products
// for blocks or vectors where the pattern sums would not be exact.
#include "solver/stage_products.h"

#include <cstdint>
#include <cstring>

#include "linalg/pattern_products.h"
#include "linalg/vector_ops.h"
#include "model/stage_patterns.h"
#include "platform/portable.h"
#include "solver/iteration.h"
#include "solver/kernels.h"

namespace quolex3 {
namespace {

// Rows a compressed-column pattern of the model allows, per stage column.
constexpr column_rows<n_var_stage> rows_of_pattern(const int32_t* pattern) {
    column_rows<n_var_stage> rows{};
    const int32_t* colptr = pattern + 2;
    const int32_t* rowidx = colptr + n_var_stage + 1;
    for (int j = 0; j < n_var_stage; ++j) {
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) rows[j] |= 1u << rowidx[k];
    }
    return rows;
}

static_assert(inequalities_jacobian_pattern[0] == n_ineq_stage &&
              inequalities_jacobian_pattern[1] == n_var_stage);
static_assert(dynamics_jacobian_pattern[0] == n_states &&
              dynamics_jacobian_pattern[1] == n_var_stage);
constexpr column_rows<n_var_stage> g_rows = rows_of_pattern(inequalities_jacobian_pattern);
constexpr column_rows<n_var_stage> c_rows = rows_of_pattern(dynamics_jacobian_pattern);

// Columns j < N of the inequality pattern per row (bit j: column j).
template <int N>
constexpr std::array<unsigned, n_ineq_stage> g_cols = [] {
    std::array<unsigned, n_ineq_stage> c{};
    for (int j = 0; j < N; ++j)
        for (int r = 0; r < n_ineq_stage; ++r) c[r] |= (g_rows[j] >> r & 1u) << j;
    return c;
}();

// covers_rows: the leading N columns of a pattern of M rows hold every row
// (each v_r is in some sum of A^T v); covers_columns: each of them holds some
// row (each d_j is in some sum of A d).
template <int M, int N>
constexpr bool covers_rows(const column_rows<n_var_stage>& rows) {
    unsigned r = 0;
    for (int j = 0; j < N; ++j) r |= rows[j];
    return r == (1u << M) - 1u;
}
template <int N>
constexpr bool covers_columns(const column_rows<n_var_stage>& rows) {
    for (int j = 0; j < N; ++j)
        if (rows[j] == 0) return false;
    return true;
}

// Lanes of the first Q columns of an M-row block outside rows, entry by
// entry: all bits set outside, none inside.
template <int M, int Q, const column_rows<n_var_stage>& rows>
constexpr std::array<int64_t, M * Q> outside_lanes = [] {
    std::array<int64_t, M * Q> m{};
    for (int j = 0; j < Q; ++j)
        for (int r = 0; r < M; ++r) m[j * M + r] = (rows[j] >> r & 1u) ? 0 : -1;
    return m;
}();

// One group of W lanes (W = 2 or 4) at entry i of the scan of scan_block
// below: added to the sum where the group has lanes inside the pattern, its
// bits outside the pattern where it has lanes outside (the lane masks are
// constants). Groups take turns at two sums, two chains of additions.
template <class V, class Mask, int M, int Q, const column_rows<n_var_stage>& rows, bool Aligned,
          int i>
QUOLEX3_ALWAYS_INLINE void scan_group(const double* A, V (&sum)[2], Mask& seen) {
    constexpr const auto& out = outside_lanes<M, Q, rows>;
    constexpr int w = int(sizeof(V) / sizeof(double));
    V x;
    if constexpr (Aligned && w == 2) {
        x = load_pair_aligned(A + i);
    } else {
        std::memcpy(&x, A + i, sizeof x);
    }
    constexpr bool any_outside =
        out[i] != 0 || out[i + 1] != 0 || out[i + w / 2] != 0 || out[i + w - 1] != 0;
    constexpr bool all_outside =
        out[i] != 0 && out[i + 1] != 0 && out[i + w / 2] != 0 && out[i + w - 1] != 0;
    // A group wholly outside the pattern needs no finiteness test: a
    // non-finite entry there has bits outside the sign.
    if constexpr (!all_outside) sum[i / w % 2] = sum[i / w % 2] + x;
    if constexpr (all_outside) {
        seen = seen | bit_cast<Mask>(x);
    } else if constexpr (any_outside) {
        Mask o;
        for (int l = 0; l < w; ++l) o[l] = out[i + l];
        seen = seen | (bit_cast<Mask>(x) & o);
    }
}

// The groups at entries base, base + W, ...
template <class V, class Mask, int M, int Q, const column_rows<n_var_stage>& rows, bool Aligned,
          int base, std::size_t... g>
QUOLEX3_ALWAYS_INLINE void scan_groups(const double* A, V (&sum)[2], Mask& seen,
                                       std::index_sequence<g...>) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    (void)A;  // no groups left
    (scan_group<V, Mask, M, Q, rows, Aligned, base + int(g) * w>(A, sum, seen), ...);
}

// The first Q columns of one M-row block: true when an entry is NaN;
// in_pattern when all are finite and zero outside rows. One pass, four
// (quad_lanes) or two entries at a time: lane by lane the sums of the
// entries (an infinite or NaN entry makes its lane's sum infinite or NaN; a
// sum that overflows only costs the block its mark), and the OR of the bits
// of the entries outside the pattern (non-zero, sign aside, exactly when one
// of them is not zero); only a block not marked is looked at again for a NaN.
// Aligned: A is at a multiple of 16 bytes.
template <int M, int Q, const column_rows<n_var_stage>& rows, bool Aligned>
bool scan_block(const double* A, bool& in_pattern) {
    constexpr int n = M * Q;
    static_assert(n % 2 == 0, "entries in pairs");
    double_pair sum2[2] = {{0.0, 0.0}, {0.0, 0.0}};
    mask_pair seen2 = {0, 0};
    if constexpr (small_build) {  // the same pass as a loop
        constexpr const auto& out = outside_lanes<M, Q, rows>;
        for (int i = 0; i < n; i += 2) {
            const double_pair x = load_pair(A + i);
            sum2[0] = sum2[0] + x;
            const mask_pair o = {out[i], out[i + 1]};
            seen2 = seen2 | (bit_cast<mask_pair>(x) & o);
        }
    }
    constexpr int quads = quad_lanes && !small_build ? n / 4 : 0;
    if constexpr (quads > 0) {
        double_quad sum[2] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
        mask_quad seen = {0, 0, 0, 0};
        scan_groups<double_quad, mask_quad, M, Q, rows, false, 0>(
            A, sum, seen, std::make_index_sequence<quads>{});
        const double_quad s = sum[0] + sum[1];
        sum2[0] = double_pair{s[0], s[1]} + double_pair{s[2], s[3]};
        seen2 = mask_pair{seen[0] | seen[2], seen[1] | seen[3]};
    }
    constexpr int pairs = small_build ? 0 : (n - 4 * quads) / 2;
    scan_groups<double_pair, mask_pair, M, Q, rows, Aligned, 4 * quads>(
        A, sum2, seen2, std::make_index_sequence<pairs>{});
    // A NaN is in a lane of the sums or sets bits outside the sign of an
    // entry outside the pattern; zeros outside leave every entry summed, so
    // in_pattern is that of the test of every entry.
    const double_pair zero = {0.0, 0.0};
    const mask_pair magnitude = {INT64_MAX, INT64_MAX};
    const bool finite = !any_lane((sum2[0] + sum2[1]) * zero != zero);
    const bool outside = any_lane(seen2 & magnitude);
    in_pattern = finite && !outside;
    return (!finite || outside) && has_nan<n>(A);
}

// The scan of every block; Aligned: each at a multiple of 16 bytes.
template <bool Aligned>
bool scan_all(const std::array<dyn_jacobian, n_dyn_stages>& C,
              const std::array<ineq_jacobian, n_stages>& G, pattern_flags& flags) {
    bool nan = scan_block<n_states, n_free_stage0, c_rows, Aligned>(C[0].data(), flags.C[0]);
    for (int k = 1; k < n_dyn_stages; ++k)
        nan |= scan_block<n_states, n_var_stage, c_rows, Aligned>(C[k].data(), flags.C[k]);
    nan |= scan_block<n_ineq_stage, n_free_stage0, g_rows, Aligned>(G[0].data(), flags.G[0]);
    for (int k = 1; k < n_stages; ++k)
        nan |= scan_block<n_ineq_stage, n_var_stage, g_rows, Aligned>(G[k].data(), flags.G[k]);
    return nan;
}

// True when the pairs at p are at multiples of 16 bytes and aligned loads
// save instructions (aligned_pair_operands; the size-optimised build keeps
// one form). Every block and stage vector of the solver keeps the alignment
// of its first one (sizes in multiples of 16 bytes).
bool take_aligned(const double* p) {
    return aligned_pair_operands && !small_build && reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

// True when the N entries of v sum to a finite number, two lanes of sums:
// then each is finite (an infinite or NaN entry makes every sum that holds it
// infinite or NaN; an overflow only sends a product to its full sums).
template <int N>
QUOLEX3_FORCE_INLINE bool finite_sum(const double* v) {
    double_pair s = {0.0, 0.0};
    int i = 0;
    for (; i + 2 <= N; i += 2) s = s + load_pair(v + i);
    double t = s[0] + s[1];
    if (i < N) t = t + v[i];
    return t - t == 0.0;
}

// Full products, the reference of the pattern sums.
// t_j = sum over i of A(i, j) v_i for the N columns of the M-row block A,
// each sum from 0.0 in increasing i, two columns side by side; Accumulate
// adds t to out (out_j + t_j), otherwise t is stored.
template <int M, int N, bool Accumulate>
void transposed_times_full(const double* A, const double* v, double* out) {
    std::array<double_pair, M> vv;  // v_i in both lanes
    for (int i = 0; i < M; ++i) vv[i] = double_pair{v[i], v[i]};
    int j = 0;
    for (; j + 2 <= N; j += 2) {
        const double* a0 = A + M * j;
        const double* a1 = a0 + M;
        double_pair t = {0.0, 0.0};
        QUOLEX3_UNROLL(16)
        for (int i = 0; i < M; ++i) {
            const double_pair a = {a0[i], a1[i]};
            t = t + a * vv[i];
        }
        store_pair(out + j, Accumulate ? load_pair(out + j) + t : t);
    }
    if (j < N) {
        double t = 0.0;
        for (int i = 0; i < M; ++i) t += A[M * j + i] * v[i];
        out[j] = Accumulate ? out[j] + t : t;
    }
}

// out_i = sum over j of G(i, j) d_j for the 16 rows, each sum from 0.0 in
// increasing j; the rows two at a time.
template <int N>
void g_times_full(const double* G, const double* d, double* out) {
    std::array<double_pair, n_ineq_stage / 2> t;
    for (double_pair& x : t) x = double_pair{0.0, 0.0};
    for (int j = 0; j < N; ++j) {
        const double_pair dj = {d[j], d[j]};
        const double* gj = G + n_ineq_stage * j;
        QUOLEX3_UNROLL(8)
        for (int p = 0; p < n_ineq_stage / 2; ++p) t[p] = t[p] + load_pair(gj + 2 * p) * dj;
    }
    for (int p = 0; p < n_ineq_stage / 2; ++p) store_pair(out + 2 * p, t[p]);
}

// Each product takes the pattern sums when they are exact (as loops in the
// size-optimised build), the full sums otherwise (the same numbers).
template <int N, bool Aligned>
void add_gt_stage(const double* G, bool in_pattern, const double* v, double* out) {
    if (in_pattern && finite_sum<n_ineq_stage>(v)) {
        if constexpr (small_build) {
            transposed_times_rows<n_ineq_stage, N, true>(G, v, g_rows.data(), out);
        } else {
            transposed_times_pattern<n_ineq_stage, N, g_rows, true, Aligned>(G, v, out);
        }
    } else {
        transposed_times_full<n_ineq_stage, N, true>(G, v, out);
    }
}

// As in gradient_stage below, the vector is not tested first: each d_j is in
// some row's sums (every column has pattern rows), so results that add up to
// a finite number come from a finite d; others are taken anew in full.
template <int N, bool Aligned>
void g_times_stage(const double* G, bool in_pattern, const double* d, double* out) {
    static_assert(covers_columns<N>(g_rows), "every column in some row's sums");
    if (small_build && in_pattern && finite_sum<N>(d)) {
        times_rows<n_ineq_stage, N>(G, d, g_cols<N>.data(), out);
        return;
    }
    if (!small_build && in_pattern) {
        const double total = times_pattern<n_ineq_stage, N, g_rows, Aligned>(G, d, out);
        if (total - total == 0.0) return;
    }
    g_times_full<N>(G, d, out);
}

template <int N, bool Aligned>
void ct_times_stage(const double* C, bool in_pattern, const double* nu, double* out) {
    if (in_pattern && finite_sum<n_states>(nu)) {
        if constexpr (small_build) {
            transposed_times_rows<n_states, N, false>(C, nu, c_rows.data(), out);
        } else {
            transposed_times_pattern<n_states, N, c_rows, false, Aligned>(C, nu, out);
        }
    } else {
        transposed_times_full<n_states, N, false>(C, nu, out);
    }
}

template <int N, bool Aligned>
void gterm_stage(const double* G, bool in_pattern, const double* w, double* P) {
    if (in_pattern && finite_sum<n_ineq_stage>(w)) {
        if constexpr (small_build) {
            jtwj_upper_rows<n_ineq_stage, N>(G, w, g_rows.data(), P);
        } else {
            jtwj_upper_pattern<n_ineq_stage, N, g_rows, Aligned>(G, w, P);
        }
    } else {
        jtwj_upper<n_ineq_stage, N>(G, w, P);
    }
}

// The dynamics part of entry c of a stage's gradient below: (C_k^T nu_k)_c
// less the state's nu_{k-1}.
template <bool Dyn, bool Shift, bool Aligned, int c>
QUOLEX3_FORCE_INLINE double dynamics_part(const double* C, const double* nu,
                                          const double* nu_prev) {
    (void)C;
    (void)nu;
    (void)nu_prev;
    double x = 0.0;
    if constexpr (Dyn) x = pattern_detail::column_sum<n_states, c_rows[c], c, Aligned>(C, nu);
    if constexpr (Shift && c >= first_state) x = x - nu_prev[c - first_state];
    return x;
}

// One stage of the Lagrangian's gradient, entry by entry
// ((C_k^T nu_k - nu_{k-1}) + grad_k) + G_k^T y_k: Dyn when the stage has a
// dynamics block (otherwise its sums are 0.0), Shift when it has states that
// a dynamics block before it binds. With both blocks in their patterns and
// finite multipliers each entry is one expression of its pattern sums; from
// entry c on, two side by side where their G^T y sums can be, the same
// operations lane by lane. The entries are also added up in probe (pairs)
// and single.
template <int N, bool Dyn, bool Shift, bool Aligned, int c>
QUOLEX3_FORCE_INLINE void gradient_entries(const double* C, const double* G, const double* nu,
                                           const double* nu_prev, const double* grad,
                                           const double* y, double* out, double_pair& probe,
                                           double& single) {
    using pattern_detail::column_pair_sum;
    using pattern_detail::column_sum;
    if constexpr (c < N && pattern_detail::side_by_side<n_ineq_stage, N, g_rows>(c)) {
        const double_pair x = {dynamics_part<Dyn, Shift, Aligned, c>(C, nu, nu_prev),
                               dynamics_part<Dyn, Shift, Aligned, c + 1>(C, nu, nu_prev)};
        const double_pair e =
            (x + load_pair(grad + c)) + column_pair_sum<n_ineq_stage, g_rows, c, Aligned>(G, y);
        store_pair(out + c, e);
        probe = probe + e;
        gradient_entries<N, Dyn, Shift, Aligned, c + 2>(C, G, nu, nu_prev, grad, y, out, probe,
                                                        single);
    } else if constexpr (c < N) {
        const double x = dynamics_part<Dyn, Shift, Aligned, c>(C, nu, nu_prev) + grad[c];
        const double e = x + column_sum<n_ineq_stage, g_rows[c], c, Aligned>(G, y);
        out[c] = e;
        single = single + e;
        gradient_entries<N, Dyn, Shift, Aligned, c + 1>(C, G, nu, nu_prev, grad, y, out, probe,
                                                        single);
    }
}

// The multipliers are not tested before the pattern sums: each of their
// entries is in some entry's sums (every row of both blocks is in the
// pattern of a column of the stage), and an infinite or NaN multiplier makes
// that entry infinite or NaN (x * inf is inf or NaN). So a stage whose
// entries add up to a finite number had finite multipliers, and its pattern
// sums are the full ones; any other stage takes the full products anew (its
// inputs are not out).
template <int N, bool Dyn, bool Shift, bool Aligned>
void gradient_stage(const double* C, bool c_pattern, const double* G, bool g_pattern,
                    const double* nu, const double* nu_prev, const double* grad, const double* y,
                    double* out) {
    static_assert(covers_rows<n_states, N>(c_rows) && covers_rows<n_ineq_stage, N>(g_rows),
                  "every multiplier in some pattern sum of the stage");
    if (!small_build && (!Dyn || c_pattern) && g_pattern) {
        double_pair probe = {0.0, 0.0};
        double single = 0.0;
        gradient_entries<N, Dyn, Shift, Aligned, 0>(C, G, nu, nu_prev, grad, y, out, probe, single);
        const double total = (probe[0] + probe[1]) + single;
        if (total - total == 0.0) return;
    }
    // The same sums product by product through out.
    if constexpr (Dyn) {
        ct_times_stage<N, Aligned>(C, c_pattern, nu, out);
    } else {
        for (int c = 0; c < N; ++c) out[c] = 0.0;
    }
    for (int c = 0; c < N; ++c) {
        double x = out[c];
        if (Shift && c >= first_state) x = x - nu_prev[c - first_state];
        out[c] = x + grad[c];
    }
    add_gt_stage<N, Aligned>(G, g_pattern, y, out);
}

template <bool Aligned>
void add_gt_all(const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                const std::array<double, n_ineq>& v, std::array<double, n_var>& out) {
    add_gt_stage<n_free_stage0, Aligned>(G[0].data(), flags.G[0], v.data(), out.data());
    for (int k = 1; k < n_stages; ++k) {
        add_gt_stage<n_var_stage, Aligned>(G[k].data(), flags.G[k], v.data() + ineq_offset(k),
                                           out.data() + stage_offset(k));
    }
}

template <bool Aligned>
void g_times_all(const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                 const std::array<double, n_var>& dz, std::array<double, n_ineq>& out) {
    g_times_stage<n_free_stage0, Aligned>(G[0].data(), flags.G[0], dz.data(), out.data());
    for (int k = 1; k < n_stages; ++k) {
        g_times_stage<n_var_stage, Aligned>(G[k].data(), flags.G[k], dz.data() + stage_offset(k),
                                            out.data() + ineq_offset(k));
    }
}

template <bool Aligned>
void gterms_all(kkt_system& kkt, const std::array<ineq_jacobian, n_stages>& G,
                const pattern_flags& flags, const double* w) {
    const double* w0 = w ? w : unit_weights.data();
    gterm_stage<n_free_stage0, Aligned>(G[0].data(), flags.G[0], w0, kkt.gterm[0].data());
    for (int k = 1; k < n_stages; ++k) {
        const double* wk = w ? w + ineq_offset(k) : unit_weights.data();
        gterm_stage<n_var_stage, Aligned>(G[k].data(), flags.G[k], wk, kkt.gterm[k].data());
    }
}

template <bool Aligned>
void gradient_all(const std::array<dyn_jacobian, n_dyn_stages>& C,
                  const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                  const zvec& grad, const nuvec& nu, const svec& y, zvec& out) {
    gradient_stage<n_free_stage0, true, false, Aligned>(C[0].data(), flags.C[0], G[0].data(),
                                                        flags.G[0], nu.data(), nullptr, grad.data(),
                                                        y.data(), out.data());
    for (int k = 1; k < n_dyn_stages; ++k) {
        const int o = stage_offset(k);
        gradient_stage<n_var_stage, true, true, Aligned>(
            C[k].data(), flags.C[k], G[k].data(), flags.G[k], nu.data() + dyn_offset(k),
            nu.data() + dyn_offset(k - 1), grad.data() + o, y.data() + ineq_offset(k),
            out.data() + o);
    }
    constexpr int last = n_stages - 1;
    gradient_stage<n_var_stage, false, true, Aligned>(
        nullptr, false, G[last].data(), flags.G[last], nullptr, nu.data() + dyn_offset(last - 1),
        grad.data() + stage_offset(last), y.data() + ineq_offset(last),
        out.data() + stage_offset(last));
}

}  // namespace

void lagrangian_gradient(const std::array<dyn_jacobian, n_dyn_stages>& C,
                         const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                         const zvec& grad, const nuvec& nu, const svec& y, zvec& out) {
    if constexpr (small_build) {  // product by product over the whole horizon
        ct_times(C, flags, nu, out);
        for (int j = 0; j < n_var_stage; ++j) out[stage_offset(n_stages - 1) + j] = 0.0;
        for (int k = 1; k < n_stages; ++k) {
            double* ok = out.data() + stage_offset(k);
            for (int i = 0; i < n_states; ++i)
                ok[first_state + i] = ok[first_state + i] - nu[dyn_offset(k - 1) + i];
        }
        for (int i = 0; i < n_var; ++i) out[i] = out[i] + grad[i];
        add_gt_times(G, flags, y, out);
        return;
    }
    if (take_aligned(C[0].data()) && take_aligned(G[0].data())) {
        gradient_all<true>(C, G, flags, grad, nu, y, out);
    } else {
        gradient_all<false>(C, G, flags, grad, nu, y, out);
    }
}

// Blocks whose pairs are at multiples of 16 bytes (as in a workspace at such
// an address) take the scan with aligned loads, fewer instructions on
// two-lane machines; the same test either way.
bool scan_jacobians(const std::array<dyn_jacobian, n_dyn_stages>& C,
                    const std::array<ineq_jacobian, n_stages>& G, pattern_flags& flags) {
    static_assert(sizeof(dyn_jacobian) % 16 == 0 && sizeof(ineq_jacobian) % 16 == 0,
                  "blocks keep the alignment of the first");
    if (take_aligned(C[0].data()) && take_aligned(G[0].data())) return scan_all<true>(C, G, flags);
    return scan_all<false>(C, G, flags);
}

void add_gt_times(const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                  const std::array<double, n_ineq>& v, std::array<double, n_var>& out) {
    if (take_aligned(G[0].data())) {
        add_gt_all<true>(G, flags, v, out);
    } else {
        add_gt_all<false>(G, flags, v, out);
    }
}

void ct_times(const std::array<dyn_jacobian, n_dyn_stages>& C, const pattern_flags& flags,
              const std::array<double, n_dyn>& nu, std::array<double, n_var>& out) {
    ct_times_stage<n_free_stage0, false>(C[0].data(), flags.C[0], nu.data(), out.data());
    for (int k = 1; k < n_dyn_stages; ++k) {
        ct_times_stage<n_var_stage, false>(C[k].data(), flags.C[k], nu.data() + dyn_offset(k),
                                           out.data() + stage_offset(k));
    }
}

void g_times(const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
             const std::array<double, n_var>& dz, std::array<double, n_ineq>& out) {
    if (take_aligned(G[0].data())) {
        g_times_all<true>(G, flags, dz, out);
    } else {
        g_times_all<false>(G, flags, dz, out);
    }
}

void assemble_gterms(kkt_system& kkt, const std::array<ineq_jacobian, n_stages>& G,
                     const pattern_flags& flags, const double* w) {
    if (take_aligned(G[0].data())) {
        gterms_all<true>(kkt, G, flags, w);
    } else {
        gterms_all<false>(kkt, G, flags, w);
    }
}

}  // namespace quolex3
