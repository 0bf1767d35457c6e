// SPDX-License-Identifier: BSD-2-Clause
// Kernels on a symmetric matrix of order N packed in the assembly layout
// (linalg/packed.h), which holds row i of the lower triangle, B(i, 0 ... i),
// contiguous from assembly_index(0, i): the product with a vector and the
// rank-two update of a BFGS step. Every sum is that of the plain loop.
#pragma once

#include <array>

#include "linalg/packed.h"
#include "platform/portable.h"

// With pair lanes both kernels are functions of their own: inlined into the
// BFGS step, the compiler's register allocation over the whole step took
// 4.5 % more instructions. With quad lanes inlined: 3 % fewer.
#if QUOLEX3_VECTOR_EXTENSION && defined(__AVX__)
#define QUOLEX3_PACKED_KERNEL QUOLEX3_FORCE_INLINE
#else
#define QUOLEX3_PACKED_KERNEL QUOLEX3_NOINLINE
#endif

namespace quolex3 {

// B(i, j) for any order of i and j.
QUOLEX3_ALWAYS_INLINE double packed_entry(const double* B, int i, int j) {
    return B[i <= j ? assembly_index(i, j) : assembly_index(j, i)];
}

// v = B e, each v_i summed over j = 0, 1, ... from 0.0, for several
// neighbouring rows side by side: four rows i ... i+3 (quad_lanes), whose
// entries of column j >= i+3 are entries i ... i+3 of row j, then two rows
// i, i+1, whose pair of column j > i is entries i, i+1 of row j and for
// j <= i comes from rows i and i+1, the last row of an odd order alone.
template <int N>
QUOLEX3_PACKED_KERNEL void packed_times(const double* B, const double* e, double* v) {
    int i = 0;
    if constexpr (quad_lanes) {
        std::array<double_quad, N> eq;
        for (int j = 0; j < N; ++j) eq[j] = double_quad{e[j], e[j], e[j], e[j]};
        QUOLEX3_UNROLL(4)
        for (; i + 4 <= N; i += 4) {
            double_quad acc = {0.0, 0.0, 0.0, 0.0};
            QUOLEX3_UNROLL(17)
            for (int j = 0; j < N; ++j) {
                const double_quad b =
                    j >= i + 3 ? load_quad(B + assembly_index(i, j))
                               : double_quad{packed_entry(B, i, j), packed_entry(B, i + 1, j),
                                             packed_entry(B, i + 2, j), packed_entry(B, i + 3, j)};
                acc = acc + b * eq[j];
            }
            store_quad(v + i, acc);
        }
    }
    // Unrolled, the pairs of rows from the last: the broadcasts of e then
    // are still in registers for the longest contiguous runs, which saves
    // the compiler's register copies there. A loop runs forwards, shorter.
    std::array<double_pair, N> ee;
    for (int j = 0; j < N; ++j) ee[j] = double_pair{e[j], e[j]};
    constexpr int last = N - N % 2 - 2;
    QUOLEX3_UNROLL(9)
    for (int k = 0; k < (last + 2 - i) / 2; ++k) {
        const int p = small_build ? i + 2 * k : last - 2 * k;
        const double* r0 = B + assembly_index(0, p);
        const double* r1 = B + assembly_index(0, p + 1);
        double_pair acc = {0.0, 0.0};
        for (int j = 0; j <= p; ++j) acc = acc + load_pair_of(r0 + j, r1 + j) * ee[j];
        for (int j = p + 1; j < N; ++j) acc = acc + load_pair(B + assembly_index(p, j)) * ee[j];
        store_pair(v + p, acc);
    }
    if constexpr (N % 2 != 0) {
        const double* r = B + assembly_index(0, N - 1);
        double t = 0.0;
        for (int j = 0; j < N; ++j) t += r[j] * e[j];
        v[N - 1] = t;
    }
}

// B := (B - v v^T / sigma) + gamma gamma^T / rho: both rank-one terms in one
// sweep over the rows of the lower triangle, four (quad_lanes) or two entries
// at a time; each entry becomes (B(i, j) - v_j v_i / sigma) + gamma_j gamma_i / rho.
template <int N>
QUOLEX3_PACKED_KERNEL void packed_rank_two_update(double* B, const double* v, double sigma,
                                                  const double* gamma, double rho) {
    QUOLEX3_UNROLL(17)
    for (int i = 0; i < N; ++i) {
        double* bi = B + assembly_index(0, i);
        const double_pair vi = {v[i], v[i]}, gi = {gamma[i], gamma[i]};
        const double_pair sg = {sigma, sigma}, rh = {rho, rho};
        int j = 0;
        if constexpr (quad_lanes) {
            const double_quad vq = {v[i], v[i], v[i], v[i]};
            const double_quad gq = {gamma[i], gamma[i], gamma[i], gamma[i]};
            const double_quad sq = {sigma, sigma, sigma, sigma}, rq = {rho, rho, rho, rho};
            for (; j + 4 <= i + 1; j += 4) {
                const double_quad b = load_quad(bi + j) - load_quad(v + j) * vq / sq;
                store_quad(bi + j, b + load_quad(gamma + j) * gq / rq);
            }
        }
        for (; j + 2 <= i + 1; j += 2) {
            const double_pair b = load_pair(bi + j) - load_pair(v + j) * vi / sg;
            store_pair(bi + j, b + load_pair(gamma + j) * gi / rh);
        }
        if (j <= i) {
            const double b = bi[j] - v[j] * v[i] / sigma;
            bi[j] = b + gamma[j] * gamma[i] / rho;
        }
    }
}

}  // namespace quolex3
