// SPDX-License-Identifier: BSD-2-Clause
// Kernels on a symmetric matrix of order N packed in the assembly layout
// (linalg/packed.h), which holds row i of the lower triangle, B(i, 0 ... i),
// contiguous from assembly_index(0, i): the product with a vector and the
// rank-two update of a BFGS step. Every sum is that of the plain loop.
#pragma once

#include <array>

#include "linalg/packed.h"
#include "platform/portable.h"

namespace quolex3 {

// v = B e: two neighbouring rows i, i+1 side by side, each v_i summed over
// j = 0, 1, ... from 0.0. For j > i the pair (B(i, j), B(i+1, j)) is entries
// i, i+1 of row j; for j <= i it comes from rows i and i+1.
template <int N>
QUOLEX3_FORCE_INLINE void packed_times(const double* B, const double* e, double* v) {
    std::array<double_pair, N> ee;
    for (int j = 0; j < N; ++j) ee[j] = double_pair{e[j], e[j]};
    QUOLEX3_UNROLL(9)
    for (int i = 0; i + 2 <= N; i += 2) {
        const double* r0 = B + assembly_index(0, i);
        const double* r1 = B + assembly_index(0, i + 1);
        double_pair acc = {0.0, 0.0};
        for (int j = 0; j <= i; ++j) acc = acc + double_pair{r0[j], r1[j]} * ee[j];
        for (int j = i + 1; j < N; ++j) acc = acc + load_pair(B + assembly_index(i, j)) * ee[j];
        store_pair(v + i, acc);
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
QUOLEX3_FORCE_INLINE void packed_rank_two_update(double* B, const double* v, double sigma,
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
