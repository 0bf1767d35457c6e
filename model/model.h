// SPDX-License-Identifier: BSD-2-Clause
// Internal interface of the problem model: the three stage functions, their
// sparsity patterns, the shared kinematics and the bound and limit tables.
#pragma once

#include <array>
#include <cstdint>

#include "platform/portable.h"
#include "solver_QUOLEX3_model.h"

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

// Null-input convention: a missing stage vector (slot 0) or parameter input
// (slot 1) reads as all zeros.
inline constexpr double zero_stage_vector[17] = {};
inline constexpr double zero_stage_parameters[5] = {};
inline const double* stage_vector_input(const double* const* in) {
    return in[0] ? in[0] : zero_stage_vector;
}
inline const double* stage_parameter_input(const double* const* in) {
    return in[1] ? in[1] : zero_stage_parameters;
}

// ---- Bound and limit tables ---------------------------------------------
// Entry j bounds entry j of a stage vector (stage 0: its 11 free variables,
// the leading entries of the table) or inequality j of a stage.
constexpr double max_steering = SOLVER_QUOLEX3_MAX_STEERING;            // pi/6: |z[10]|, |z[11]|
constexpr double max_sideslip = 3.141592653589793;                       // pi: |z[14]|
constexpr double max_steering_step = SOLVER_QUOLEX3_MAX_STEERING_STEP;  // pi/75: |z[10] - z[11]|

constexpr std::array<double, 17> stage_lb = {
    1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-6, 1e-6, 1e-6, 0, 0,
    -max_steering, -max_steering, -10, -10, -max_sideslip, -100, -15};
constexpr std::array<double, 17> stage_ub = {
    10, 10, 10, 100, 100, 1.1, 1.1, 1.1, 1, 1,
    max_steering, max_steering, 180, 180, max_sideslip, 100, 15};
constexpr std::array<double, 16> ineq_lb = {
    -10, 0, -10, -0.2, -100, -0.15, -100, -0.15, -100, -max_steering_step,
    1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
constexpr std::array<double, 16> ineq_ub = {
    0, 10, 0.2, 10, 0.15, 100, 0.15, 100, max_steering_step, 100,
    10, 10, 10, 10, 10, 10};

// x in both lanes.
inline double_pair both(double x) { return double_pair{x, x}; }

// ---- Shared kinematics of the dynamics and the inequalities --------------
// Intermediates of one stage vector and their partial derivatives (suffix
// _dN: with respect to z[N]); the dynamics and the inequalities share them.
struct stage_kinematics {
    double c10, s10, c14, s14;  // cosine and sine of z[10] and z[14]
    double ux, uy;              // planar vector of magnitude z[15], angle z[14]
    double a1, a2;              // angles atan(wy/wx), atan((uy - l2*z[16])/ux), where w is
                                // (ux, uy + l1*z[16]) turned by -z[10]
    double k1, k2;              // relative differences against r0*z[12], r0*z[13]
    double a1_d10, a1_d16, a2_d16;
    double k1_d10, k1_d12, k1_d16, k2_d13;
    // The partials along z[14] (lane 0) and z[15] (lane 1), which share
    // their formulas.
    double_pair a1_d1415, a2_d1415, k1_d1415, k2_d1415;
};

void compute_stage_kinematics(const double* z, stage_kinematics& kin);

// The stage functions of stage vector z with parameters p, the dynamics and
// the inequalities from kinematics kin already computed for z (the stage
// callback computes them once for both). The value goes to value, the
// derivative to the column-major matrix deriv, each unless null; entries
// outside the pattern are not written. (The stage functions above gather
// their pattern-order results from these, so both forms have the same bits.)
void stage_cost_dense(const double* z, const double* p, double* value, double* deriv);
void stage_dynamics_dense(const double* z, const double* p, const stage_kinematics& kin,
                          double* value, double* deriv);
void stage_inequalities_dense(const double* z, const double* p, const stage_kinematics& kin,
                              double* value, double* deriv);

// Model constants shared by the dynamics and the inequalities.
constexpr double model_l1 = SOLVER_QUOLEX3_FRONT_AXLE;
constexpr double model_l2 = SOLVER_QUOLEX3_REAR_AXLE;
constexpr double model_r0 = SOLVER_QUOLEX3_WHEEL_RADIUS;

}  // namespace quolex3
