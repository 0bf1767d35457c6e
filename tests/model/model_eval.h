// SPDX-License-Identifier: BSD-2-Clause
// Dense evaluation of one stage through the callback, for the model tests.
#pragma once

#include <array>
#include <cstdint>

#include "solver_QUOLEX3.h"

namespace quolex3_test {

struct dense_stage {
    double cost = 0;
    std::array<double, 17> gradient{};
    std::array<double, 6> phi{};
    std::array<double, 102> phi_jacobian{};
    std::array<double, 16> h{};
    std::array<double, 272> h_jacobian{};
};

inline dense_stage evaluate(const double* z, const double* p, int32_t stage = 0) {
    dense_stage d;
    solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p, &d.cost, d.gradient.data(), d.phi.data(),
                              d.phi_jacobian.data(), d.h.data(), d.h_jacobian.data(), nullptr,
                              stage, 0, 0);
    return d;
}

// Membership of dense position (row, col) in a compressed-column pattern.
inline bool in_pattern(const int32_t* pattern, int row, int col) {
    const int32_t ncol = pattern[1];
    const int32_t* colptr = pattern + 2;
    const int32_t* rowidx = colptr + ncol + 1;
    for (int32_t k = colptr[col]; k < colptr[col + 1]; ++k)
        if (rowidx[k] == row) return true;
    return false;
}

}  // namespace quolex3_test
