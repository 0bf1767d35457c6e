// SPDX-License-Identifier: BSD-2-Clause
// Stage layout of the solver's vectors and the fixed sizes shared by the
// solver and its linear algebra. The dimensions are those of the public
// header; the relations between them are checked here.
#pragma once

#include <array>

#include "solver_QUOLEX3.h"
#include "linalg/packed.h"

namespace quolex3 {

constexpr int n_stages = SOLVER_QUOLEX3_N_STAGES;
constexpr int n_dyn_stages = n_stages - 1;        // stages 0 ... 8 carry dynamics
constexpr int nx = SOLVER_QUOLEX3_STAGE_SIZE;     // stage vector
constexpr int nx0 = SOLVER_QUOLEX3_N_FREE_STAGE0; // free variables of stage 0
constexpr int ns = SOLVER_QUOLEX3_N_STATES;       // states per stage (entries 11 ... 16)
constexpr int nh = SOLVER_QUOLEX3_N_INEQ_STAGE;   // inequalities per stage
constexpr int np = SOLVER_QUOLEX3_N_PARAMS_STAGE; // parameters per stage
constexpr int n_z = SOLVER_QUOLEX3_N_VARIABLES;
constexpr int n_nu = SOLVER_QUOLEX3_N_DYNAMICS;
constexpr int n_s = SOLVER_QUOLEX3_N_INEQUALITIES;
constexpr int n_pairs = SOLVER_QUOLEX3_N_COMPLEMENTARITY;

static_assert(nx0 + ns == nx, "stage 0 is its free variables followed by the states");
static_assert(n_z == nx0 + nx * (n_stages - 1), "z holds the free variables of every stage");
static_assert(n_nu == ns * n_dyn_stages, "one dynamics block per stage but the last");
static_assert(n_s == nh * n_stages, "one inequality block per stage");
static_assert(n_pairs == 2 * n_z + 2 * n_s, "lower and upper bound of each variable and slack");
static_assert(SOLVER_QUOLEX3_N_PARAMETERS == np * n_stages, "parameters stage by stage");
static_assert(SOLVER_QUOLEX3_X0_SIZE == nx * n_stages, "the guess holds every stage vector");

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
