// SPDX-License-Identifier: BSD-2-Clause
// Stage layout of the solver's vectors and the fixed sizes shared by the
// solver and its linear algebra. The dimensions are those of the public
// header; the relations between them are checked here.
#pragma once

#include <array>

#include "solver_QUOLEX3.h"
#include "linalg/packed.h"

namespace quolex3 {

// Sizes are named n_ and what they count, as the public header names them:
// a _stage suffix for a count per stage, none for the whole horizon.
constexpr int n_stages = SOLVER_QUOLEX3_N_STAGES;
constexpr int n_dyn_stages = n_stages - 1;  // stages 0 ... 8 carry dynamics
constexpr int n_var_stage = SOLVER_QUOLEX3_STAGE_SIZE;         // entries of a stage vector
constexpr int n_free_stage0 = SOLVER_QUOLEX3_N_FREE_STAGE0;    // free variables of stage 0
constexpr int n_states = SOLVER_QUOLEX3_N_STATES;              // states of a stage vector
constexpr int n_ineq_stage = SOLVER_QUOLEX3_N_INEQ_STAGE;      // inequalities per stage
constexpr int n_param_stage = SOLVER_QUOLEX3_N_PARAMS_STAGE;   // parameters per stage
constexpr int n_var = SOLVER_QUOLEX3_N_VARIABLES;              // free variables, z
constexpr int n_dyn = SOLVER_QUOLEX3_N_DYNAMICS;               // dynamics equations, nu
constexpr int n_ineq = SOLVER_QUOLEX3_N_INEQUALITIES;          // inequalities, s and y
constexpr int n_pairs = SOLVER_QUOLEX3_N_COMPLEMENTARITY;      // complementarity pairs
// Entry of the first state in a stage vector: the states are its last entries.
constexpr int first_state = n_var_stage - n_states;

static_assert(first_state == n_free_stage0, "stage 0 is its free variables followed by the states");
static_assert(n_var == n_free_stage0 + n_var_stage * (n_stages - 1),
              "z holds the free variables of every stage");
static_assert(n_dyn == n_states * n_dyn_stages, "one dynamics block per stage but the last");
static_assert(n_ineq == n_ineq_stage * n_stages, "one inequality block per stage");
static_assert(n_pairs == 2 * n_var + 2 * n_ineq,
              "lower and upper bound of each variable and slack");
static_assert(SOLVER_QUOLEX3_N_PARAMETERS == n_param_stage * n_stages, "parameters stage by stage");
static_assert(SOLVER_QUOLEX3_X0_SIZE == n_var_stage * n_stages,
              "the guess holds every stage vector");

constexpr int stage_size(int k) { return k == 0 ? n_free_stage0 : n_var_stage; }
constexpr int stage_offset(int k) { return k == 0 ? 0 : n_free_stage0 + n_var_stage * (k - 1); }
constexpr int ineq_offset(int k) { return n_ineq_stage * k; }
constexpr int dyn_offset(int k) { return n_states * k; }

// Uniform per-stage storage: stage 0 uses the leading part of each block.
// The assembly layout of order 11 is a prefix of that of order 17, and the
// first 11 columns of a column-major m x 17 matrix are its first 11 m entries.
using packed_block = std::array<double, packed_size(n_var_stage)>;          // 153
using dyn_jacobian = std::array<double, n_states * n_var_stage>;       // 6 x 17, col-major
using ineq_jacobian = std::array<double, n_ineq_stage * n_var_stage>;  // 16 x 17, col-major

}  // namespace quolex3
