// Dense symmetric indefinite LDL^T kernels over packed storage, one
// instantiation per fixed order (6, 11, 17).
#pragma once

#include <array>

namespace quolex3 {

// One factored pivot block. a: factor layout (packed lower triangle by
// columns); on exit it holds L below the diagonal and the pivot entries.
// P A P^T = L D L^T with (P x)_i = x[perm[i]].
template <int N>
struct ldl_block {
    std::array<double, N * (N + 1) / 2> a;
    std::array<int, N> perm;
    std::array<int, N> block_size;
    int nblocks;
    std::array<double, 4 * ((N + 1) / 2)> d;  // 1 value per 1x1, 4 per 2x2 block
};

template <int N>
bool ldl_factor(ldl_block<N>& f);

}  // namespace quolex3
