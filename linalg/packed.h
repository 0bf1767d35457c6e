// SPDX-License-Identifier: BSD-2-Clause
// Packed storage of a symmetric matrix of order N: N(N+1)/2 doubles, one per
// pair (i, j) and (j, i).
//   assembly layout: the upper triangle by columns, (i, j), i <= j, at
//                    j(j+1)/2 + i (equally the lower triangle by rows); the
//                    assembly and product kernels and the BFGS blocks use it;
//                    that of order 11 is a prefix of that of order 17;
//   factor layout:   the lower triangle by columns, (i, j), i >= j, at
//                    j N - j(j-1)/2 + (i - j); ldl_factor works in it.
#pragma once

#include <array>

namespace quolex3 {

constexpr int packed_size(int n) { return n * (n + 1) / 2; }

// Position of (i, j), i <= j, in the assembly layout.
constexpr int assembly_index(int i, int j) { return j * (j + 1) / 2 + i; }

// Position of (i, j), i >= j, in the factor layout of order N.
template <int N>
constexpr int factor_index(int i, int j) {
    return j * N - j * (j - 1) / 2 + (i - j);
}

// packed_index<N>::assembly[i * N + j] and ::factor[i * N + j]: position of
// (i, j), equally (j, i), in the assembly and the factor layout, for any
// order of i and j.
template <int N>
struct packed_index {
    static constexpr std::array<int, N * N> assembly = [] {
        std::array<int, N * N> t{};
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                t[i * N + j] = assembly_index(i < j ? i : j, i < j ? j : i);
            }
        return t;
    }();
    static constexpr std::array<int, N * N> factor = [] {
        std::array<int, N * N> t{};
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                t[i * N + j] = factor_index<N>(i < j ? j : i, i < j ? i : j);
            }
        return t;
    }();
};

}  // namespace quolex3
