// SPDX-License-Identifier: BSD-2-Clause
// Compressed-column patterns of the stage functions: nrow, ncol,
// colptr[ncol + 1], rowidx[nnz].
#pragma once

#include <array>
#include <cstdint>

#include "platform/portable.h"

namespace quolex3 {

template <const auto& pattern>
inline constexpr int pattern_nnz = pattern[2 + pattern[1]];

// Place of entry k of a pattern in its column-major matrix, j * nrow +
// rowidx[k]: constants, so that the stage functions write each entry to a
// fixed offset of the dense buffers.
template <const auto& pattern>
inline constexpr std::array<int32_t, pattern_nnz<pattern>> dense_position = [] {
    std::array<int32_t, pattern_nnz<pattern>> pos{};
    const int32_t nrow = pattern[0], ncol = pattern[1];
    const int32_t* colptr = pattern + 2;
    const int32_t* rowidx = colptr + ncol + 1;
    for (int32_t j = 0; j < ncol; ++j) {
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) pos[k] = j * nrow + rowidx[k];
    }
    return pos;
}();

// Stores v at entries k and k + 1 of a pattern: two adjacent rows of one
// column of the dense matrix.
template <const auto& pattern, int k>
void store_entry_pair(double* dense, double_pair v) {
    constexpr auto& pos = dense_position<pattern>;
    static_assert(pos[k + 1] == pos[k] + 1, "adjacent rows of one column");
    store_pair(dense + pos[k], v);
}

// The pattern entries of a dense matrix, in pattern order.
template <const auto& pattern>
void gather_pattern(const double* dense, double* entries) {
    constexpr auto& pos = dense_position<pattern>;
    for (int k = 0; k < pattern_nnz<pattern>; ++k) entries[k] = dense[pos[k]];
}

inline constexpr int32_t cost_value_pattern[2 + 2 + 1] = {1, 1, 0, 1, 0};

inline constexpr int32_t cost_gradient_pattern[2 + 18 + 10] = {
    1, 17,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 9, 9, 10,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

inline constexpr int32_t dynamics_value_pattern[2 + 2 + 6] = {6, 1, 0, 6, 0, 1, 2, 3, 4, 5};

inline constexpr int32_t dynamics_jacobian_pattern[2 + 18 + 29] = {
    6, 17,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 8, 8, 12, 15, 20, 25, 29,
    1,              // z[8]
    1, 2,           // z[9]
    0, 1, 3, 4, 5,  // z[10]
    1, 3, 4, 5,     // z[12]
    2, 3, 4,        // z[13]
    1, 2, 3, 4, 5,  // z[14]
    1, 2, 3, 4, 5,  // z[15]
    1, 3, 4, 5};    // z[16]

inline constexpr int32_t inequalities_value_pattern[2 + 2 + 16] = {
    16, 1, 0, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

inline constexpr int32_t inequalities_jacobian_pattern[2 + 18 + 56] = {
    16, 17,
    0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 28, 30, 32, 34, 42, 50, 56,
    8, 9,                      // z[0]
    0, 1,                      // z[1]
    2, 3,                      // z[2]
    4, 5,                      // z[3]
    6, 7,                      // z[4]
    10, 11,                    // z[5]
    12, 13,                    // z[6]
    14, 15,                    // z[7]
    10, 11,                    // z[8]
    12, 13,                    // z[9]
    0, 1, 4, 5, 8, 9, 14, 15,  // z[10]
    8, 9,                      // z[11]
    4, 5,                      // z[12]
    6, 7,                      // z[13]
    0, 1, 2, 3, 4, 5, 6, 7,    // z[14]
    0, 1, 2, 3, 4, 5, 6, 7,    // z[15]
    0, 1, 2, 3, 4, 5};         // z[16]

}  // namespace quolex3
