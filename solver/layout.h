// Stage layout of the solver's vectors and the fixed sizes shared by the
// solver and its linear algebra.
#pragma once

#include <array>

#include "solver/linalg/packed.h"

namespace quolex3 {

constexpr int n_stages = 10;
constexpr int n_dyn_stages = 9;   // stages 0 ... 8 carry dynamics
constexpr int nx = 17;            // stage vector
constexpr int nx0 = 11;           // free variables of stage 0
constexpr int ns = 6;             // states per stage (entries 11 ... 16)
constexpr int nh = 16;            // inequalities per stage
constexpr int np = 5;             // parameters per stage
constexpr int n_z = 164;
constexpr int n_nu = 54;
constexpr int n_s = 160;
constexpr int n_pairs = 648;

constexpr int stage_size(int k) { return k == 0 ? nx0 : nx; }
constexpr int stage_offset(int k) { return k == 0 ? 0 : nx0 + nx * (k - 1); }
constexpr int ineq_offset(int k) { return nh * k; }
constexpr int dyn_offset(int k) { return ns * k; }

// Uniform per-stage storage: stage 0 uses the leading part of each block.
// The packed upper layout of order 11 is a prefix of that of order 17, and the
// first 11 columns of a column-major m x 17 matrix are its first 11 m entries.
using packed_block = std::array<double, packed_size(nx)>;  // 153
using dyn_jacobian = std::array<double, ns * nx>;          // 6 x 17, col-major
using ineq_jacobian = std::array<double, nh * nx>;         // 16 x 17, col-major

}  // namespace quolex3
