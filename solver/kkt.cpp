// SPDX-License-Identifier: BSD-2-Clause
// Condensed Newton system: assembly of the stage blocks, the stage-wise block
// LDL^T elimination and the substitution of one right-hand side.
//
// Unknowns in the order dz_0, dnu_0, dz_1, ..., dnu_8, dz_9. Pivot blocks:
//   Phi_0     = W_0 + delta_p I
//   S_k       = -delta_d I - C_k Phi_k^-1 C_k^T
//   Phi_{k+1} = W_{k+1} + delta_p I - E^T S_k^-1 E,  E = [0 | I_6] (6 x 17).
// The coupling -E has zero columns 0 ... 10, so X_k = D^-1 L^-1 P (-E) has
// zero columns 0 ... 10 and -E^T S_k^-1 E lives in the trailing 6 x 6 corner
// of the stage block: only that corner is formed, and the products of the
// sweeps skip the zero columns of X_k. For finite factors the numbers are
// those of the full products.
#include "solver/kkt.h"

#include "linalg/column_ops.h"
#include "model/stage_patterns.h"

namespace quolex3 {
namespace {

// -I_6, column-major: the non-zero columns 11 ... 16 of -E.
constexpr std::array<double, n_states * n_states> minus_identity6 = [] {
    std::array<double, n_states * n_states> m{};
    for (int i = 0; i < n_states; ++i) m[i * n_states + i] = -1.0;
    return m;
}();

// Entry (i, j), i <= j, of the working block B + diag(sigma_z) of a stage,
// or of the identity when B is null.
QUOLEX3_ALWAYS_INLINE double working_entry(const packed_block* B, const double* sigma_z, int i,
                                           int j) {
    if (!B) return i == j ? 1.0 : 0.0;
    const double b = (*B)[assembly_index(i, j)];
    return i == j ? b + sigma_z[i] : b;
}

// Stage pivot block working + G-term + delta_p I, plus the Schur term U of
// the dual block before it in the state corner (assembly layout, Corner),
// written straight into the factor layout of a: every entry in the order
// of the sums (working + G-term), + delta_p, + U. The working block is
// B + diag(sigma_z), or the identity when B is null.
template <int N, bool Corner>
void form_pivot_block(const packed_block* B, const double* sigma_z, const packed_block& gterm,
                      double delta_p, const double* U, double* a) {
    (void)U;
    QUOLEX3_UNROLL(17)
    for (int j = 0; j < N; ++j) {
        QUOLEX3_UNROLL(17)
        for (int i = j; i < N; ++i) {
            const int up = assembly_index(j, i);
            double x = working_entry(B, sigma_z, j, i) + gterm[up];
            if (i == j) x = x + delta_p;
            if (Corner && j >= first_state) {
                x = x + U[assembly_index(j - first_state, i - first_state)];
            }
            a[factor_index<N>(i, j)] = x;
        }
    }
}

// Leading stage variables that no dynamics equation depends on: the leading
// zero rows of C_k^T (the dynamics Jacobian pattern's empty columns).
constexpr int dyn_free_rows = [] {
    const int32_t* colptr = dynamics_jacobian_pattern + 2;
    int j = 0;
    while (j < n_var_stage && colptr[j + 1] == colptr[j]) ++j;
    return j;
}();
static_assert(dyn_free_rows == QUOLEX3_DYN_FREE_ROWS, "the instantiations of kernels.h");

// Dual block of stage k after its stage factor F: Z_k, the factor of S_k,
// X_k and the trailing 6 x 6 corner of U_{k+1} = -E^T S_k^-1 E (assembly
// layout). False when S_k cannot be factored. The products run over the
// rows that ldl_forward_diag6 gives: the rows above are zero (the leading
// stage variables, on which no dynamics equation depends, when the pivoting
// leaves them in front).
template <int N>
bool eliminate_dual(const ldl_block<N>& F, const dyn_jacobian& C, double delta_d,
                    std::array<double, n_var_stage * n_states>& Z, ldl_block<n_states>& S,
                    std::array<double, n_states * n_var_stage>& X,
                    std::array<double, packed_size(n_states)>& U) {
    // Z_k = D^-1 L^-1 P C_k^T (row r of C_k^T is column r of the 6-row C_k),
    // and S_k = -C_k Phi_k^-1 C_k^T - delta_d I = (-D Z)^T Z - delta_d I.
    std::array<double, N * n_states> Mr;  // rows of -D Z_k
    const int r0 = ldl_forward_diag6<N, dyn_free_rows>(F, C.data(), Z.data(), Mr.data());
    sym_product_rows6<N, true>(Mr.data(), Z.data(), r0, delta_d, S.a.data());
    if (!ldl_factor(S)) return false;

    // X_k = D^-1 L^-1 P (-E): zero columns 0 ... 10, then columns 11 ... 16.
    // Only the latter are written (and read): the former stay as the
    // workspace's initialisation left them.
    double* xc = X.data() + n_states * first_state;
    if constexpr (!small_build) {  // (there the kernel always declines: no room for Vr)
        std::array<double, n_states * n_states> Vr;  // rows of -D X_k
        if (ldl_minus_inverse_rows<n_states>(S, xc, Vr.data())) {
            // U_{k+1} corner = X_k^T (-D X_k) over columns 11 ... 16.
            sym_product_rows6<n_states, false>(Vr.data(), xc, 0, 0.0, U.data());
            return true;
        }
    }
    ldl_forward_multi<n_states, n_states, 1, n_states>(S, minus_identity6.data(), xc);
    ldl_diag_solve_multi<n_states, n_states>(S, xc);
    std::array<double, n_states * n_states> Vp;
    ldl_diag_mul_neg<n_states, n_states>(S, xc, Vp.data());
    sym_product_upper<n_states, n_states>(xc, Vp.data(), U.data());
    return true;
}

// Stage step of the forward sweep: v = L^-1 P b, u = D^-1 v with F.
template <int N>
void forward_stage(const ldl_block<N>& F, const double* b, double* v, double* u) {
    ldl_forward<N>(F, b, v);
    ldl_diag_solve<N>(F, v, u);
}

// Dual right-hand side t_k = -c_k - Z_k^T v_k of stage k (order N).
template <int N>
void dual_rhs(const std::array<double, n_var_stage * n_states>& Z, const double* v, const double* c,
              double* t) {
    if constexpr (small_build) {  // the plain loops: smaller code, the same sums
        for (int i = 0; i < n_states; ++i) t[i] = -c[i];
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < n_states; ++i) t[i] = t[i] - Z[i * N + j] * v[j];
        }
        return;
    }
    // The six sums side by side in three pairs, each in increasing j: one
    // v_j at a time against the three sums held in registers.
    static_assert(n_states == 6, "three pairs of sums");
    double_pair s0 = -load_pair(c), s1 = -load_pair(c + 2), s2 = -load_pair(c + 4);
    QUOLEX3_UNROLL(17)
    for (int j = 0; j < N; ++j) {
        const double_pair vj = {v[j], v[j]};
        s0 = s0 - double_pair{Z[j], Z[N + j]} * vj;
        s1 = s1 - double_pair{Z[2 * N + j], Z[3 * N + j]} * vj;
        s2 = s2 - double_pair{Z[4 * N + j], Z[5 * N + j]} * vj;
    }
    store_pair(t, s0);
    store_pair(t + 2, s1);
    store_pair(t + 4, s2);
}

// Back substitution of stage k (order N): dz_k = P^T L^-T (u_k - Z_k dnu_k).
template <int N>
void backward_stage(const ldl_block<N>& F, const std::array<double, n_var_stage * n_states>& Z,
                    const double* u, const double* dnu, double* dz) {
    std::array<double, N> b;
    for (int j = 0; j < N; ++j) b[j] = u[j];
    for (int i = 0; i < n_states; ++i) sub_scaled<N>(b.data(), Z.data() + i * N, dnu[i], 0);
    ldl_backward<N>(F, b.data(), dz);
}

}  // namespace

void kkt_assemble_working(kkt_system& kkt, const std::array<packed_block, n_stages>& B,
                          const std::array<double, n_var>& sigma_z) {
    kkt.hessian = &B;
    kkt.sigma_z = sigma_z.data();
}

void kkt_assemble_identity(kkt_system& kkt) {
    kkt.hessian = nullptr;
    kkt.sigma_z = nullptr;
}

double kkt_working(const kkt_system& kkt, int k, int i, int j) {
    const packed_block* B = kkt.hessian ? kkt.hessian->data() + k : nullptr;
    return working_entry(B, kkt.hessian ? kkt.sigma_z + stage_offset(k) : nullptr, i, j);
}

bool kkt_factor(kkt_system& kkt, const std::array<dyn_jacobian, n_dyn_stages>& C, double delta_p,
                double delta_d) {
    std::array<double, packed_size(n_states)> U;

    // Stage 0.
    const packed_block* B = kkt.hessian ? kkt.hessian->data() : nullptr;
    const auto stage_sigma = [&](int k) {
        return kkt.hessian ? kkt.sigma_z + stage_offset(k) : nullptr;
    };
    form_pivot_block<n_free_stage0, false>(B, stage_sigma(0), kkt.gterm[0], delta_p, nullptr,
                                           kkt.F0.a.data());
    if (!ldl_factor(kkt.F0)) return false;

    for (int k = 0; k < n_dyn_stages; ++k) {
        // Dual block k.
        const bool ok = k == 0 ? eliminate_dual<n_free_stage0>(kkt.F0, C[0], delta_d, kkt.Z[0],
                                                               kkt.S[0], kkt.X[0], U)
                               : eliminate_dual<n_var_stage>(kkt.F[k - 1], C[k], delta_d, kkt.Z[k],
                                                             kkt.S[k], kkt.X[k], U);
        if (!ok) return false;

        // Stage k+1 with the Schur term of dual block k in its state corner.
        ldl_block<n_var_stage>& F = kkt.F[k];
        form_pivot_block<n_var_stage, true>(B ? B + k + 1 : nullptr, stage_sigma(k + 1),
                                            kkt.gterm[k + 1], delta_p, U.data(), F.a.data());
        if (!ldl_factor(F)) return false;
    }
    return true;
}

void kkt_forward(kkt_system& kkt, const std::array<double, n_var>& g,
                 const std::array<double, n_dyn>& c) {
    std::array<double, n_var_stage> b;
    for (int j = 0; j < n_free_stage0; ++j) b[j] = -g[j];
    forward_stage<n_free_stage0>(kkt.F0, b.data(), kkt.v[0].data(), kkt.u[0].data());

    for (int k = 0; k < n_dyn_stages; ++k) {
        // Dual block k: t_k = -c_k - C_k Phi_k^-1 b_k.
        std::array<double, n_states> t;
        if (k == 0) {
            dual_rhs<n_free_stage0>(kkt.Z[0], kkt.v[0].data(), c.data(), t.data());
        } else {
            dual_rhs<n_var_stage>(kkt.Z[k], kkt.v[k].data(), c.data() + dyn_offset(k), t.data());
        }
        forward_stage<n_states>(kkt.S[k], t.data(), kkt.vd[k].data(), kkt.ud[k].data());

        // Stage k+1: b = -g_{k+1} + E^T S_k^-1 t_k (only the states change).
        const double* gk = g.data() + stage_offset(k + 1);
        const std::array<double, n_states * n_var_stage>& X = kkt.X[k];
        for (int j = 0; j < n_var_stage; ++j) b[j] = -gk[j];
        for (int j = first_state; j < n_var_stage; ++j) {
            double s = b[j];
            for (int i = 0; i < n_states; ++i) s = s - X[j * n_states + i] * kkt.vd[k][i];
            b[j] = s;
        }
        forward_stage<n_var_stage>(kkt.F[k], b.data(), kkt.v[k + 1].data(), kkt.u[k + 1].data());
    }
}

void kkt_backward(kkt_system& kkt, std::array<double, n_var>& dz, std::array<double, n_dyn>& dnu) {
    ldl_backward<n_var_stage>(kkt.F[n_dyn_stages - 1], kkt.u[n_stages - 1].data(),
                     dz.data() + stage_offset(n_stages - 1));

    for (int k = n_dyn_stages - 1; k >= 0; --k) {
        // dnu_k = S_k^-1 (t_k + E dz_{k+1}).
        const std::array<double, n_states * n_var_stage>& X = kkt.X[k];
        const double* dz_next = dz.data() + stage_offset(k + 1);
        std::array<double, n_states> t;
        for (int i = 0; i < n_states; ++i) t[i] = kkt.ud[k][i];
        for (int j = first_state; j < n_var_stage; ++j) {
            for (int i = 0; i < n_states; ++i) t[i] = t[i] - X[j * n_states + i] * dz_next[j];
        }
        double* dnu_k = dnu.data() + dyn_offset(k);
        ldl_backward<n_states>(kkt.S[k], t.data(), dnu_k);

        // dz_k = Phi_k^-1 (b_k - C_k^T dnu_k).
        double* dz_k = dz.data() + stage_offset(k);
        if (k == 0) {
            backward_stage<n_free_stage0>(kkt.F0, kkt.Z[0], kkt.u[0].data(), dnu_k, dz_k);
        } else {
            backward_stage<n_var_stage>(kkt.F[k - 1], kkt.Z[k], kkt.u[k].data(), dnu_k, dz_k);
        }
    }
}

}  // namespace quolex3
