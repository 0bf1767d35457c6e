// Internal interface of the problem model: the three stage functions, their
// sparsity patterns, the sparse expansion and the bound and limit tables.
#pragma once

#include <array>
#include <cstdint>

namespace quolex3 {

// Stage-function convention: in[0] stage vector (17), in[1] parameters (5),
// in[2], in[3] spare (not read); a null input reads as all zeros. out[0]
// receives the value, out[1] the derivative, both in pattern order; a null
// output is not written. Returns 0.
int stage_cost(const double* const* in, double* const* out);
int stage_dynamics(const double* const* in, double* const* out);
int stage_inequalities(const double* const* in, double* const* out);

// Pattern getters: i = 0 value, i = 1 derivative, nullptr otherwise. Layout:
// nrow, ncol, colptr[ncol + 1], rowidx[nnz] (compressed column).
const int32_t* stage_cost_sparsity(int32_t i);
const int32_t* stage_dynamics_sparsity(int32_t i);
const int32_t* stage_inequalities_sparsity(int32_t i);

// dst[j * nrow + rowidx[k]] = src[k] for every pattern entry; nothing else.
void sparse_to_dense(int32_t nrow, int32_t ncol, const int32_t* colptr,
                     const int32_t* rowidx, const double* src, double* dst);

// ---- Bound and limit tables (constant, identity index lists) -------------
constexpr double pi_6 = 0.5235987755982988;
constexpr double pi_d = 3.141592653589793;
constexpr double pi_75 = 0.041887902047863905;

struct bound_group {
    int count;
    const double* lower;
    const double* upper;
    const int32_t* index;        // entry each bound applies to
    const int32_t* value_index;  // position of the bound in its table
};

constexpr std::array<double, 11> stage0_lb = {1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-6, 1e-6, 1e-6, 0, 0, -pi_6};
constexpr std::array<double, 11> stage0_ub = {10, 10, 10, 100, 100, 1.1, 1.1, 1.1, 1, 1, pi_6};
constexpr std::array<double, 17> stage_lb = {1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-6, 1e-6, 1e-6, 0, 0, -pi_6,
                                             -pi_6, -10, -10, -pi_d, -100, -15};
constexpr std::array<double, 17> stage_ub = {10, 10, 10, 100, 100, 1.1, 1.1, 1.1, 1, 1, pi_6,
                                             pi_6, 180, 180, pi_d, 100, 15};
constexpr std::array<double, 16> ineq_lb = {-10, 0, -10, -0.2, -100, -0.15, -100, -0.15,
                                            -100, -pi_75, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
constexpr std::array<double, 16> ineq_ub = {0, 10, 0.2, 10, 0.15, 100, 0.15, 100,
                                            pi_75, 100, 10, 10, 10, 10, 10, 10};

template <int N>
constexpr std::array<int32_t, N> identity_index() {
    std::array<int32_t, N> a{};
    for (int i = 0; i < N; ++i) a[i] = i;
    return a;
}
constexpr std::array<int32_t, 11> stage0_bound_index = identity_index<11>();
constexpr std::array<int32_t, 17> stage_bound_index = identity_index<17>();
constexpr std::array<int32_t, 16> ineq_bound_index = identity_index<16>();

}  // namespace quolex3
