// SPDX-License-Identifier: BSD-2-Clause
/*
 * MEX gateway of the stage callback: one stage of the model for MATLAB and
 * Octave, through solver_QUOLEX3_stage_eval, so that a host program computes
 * with the solver's own model instead of a copy of it.
 *
 *   [cost, gradient, dynamics, dynamics_jacobian, inequalities,
 *    inequalities_jacobian] = solver_QUOLEX3_stage_eval(K, Z, P)
 *
 * K the stage 0 ... 9, Z the stage vector (17 x 1), P the stage parameters
 * (5 x 1), all real doubles. Like the solve's gateway, mexErrMsgTxt does not
 * return, so no frame here holds an object with a destructor.
 */
#include <math.h>
#include <string.h>

#include "mex.h"
#include "solver_QUOLEX3.h"

namespace {

constexpr int nz = SOLVER_QUOLEX3_STAGE_SIZE;
constexpr int nx = SOLVER_QUOLEX3_N_STATES;
constexpr int nh = SOLVER_QUOLEX3_N_INEQ_STAGE;
constexpr int np = SOLVER_QUOLEX3_N_PARAMS_STAGE;

const char* const usage =
    "Usage: [cost, gradient, dynamics, dynamics_jacobian, inequalities, "
    "inequalities_jacobian] = solver_QUOLEX3_stage_eval(K, Z, P).\n"
    "Type 'help solver_QUOLEX3_stage_eval' for details.";

bool real_double(const mxArray* a, size_t n) {
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfElements(a) == n;
}

mxArray* matrix(const double* v, size_t rows, size_t cols) {
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    memcpy(mxGetPr(a), v, sizeof(double) * rows * cols);
    return a;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3 || nlhs > 6) mexErrMsgTxt(usage);
    if (!mxIsNumeric(prhs[0]) || mxIsComplex(prhs[0]) || mxGetNumberOfElements(prhs[0]) != 1)
        mexErrMsgTxt("K must be a real scalar stage 0 ... 9.");
    const double k = mxGetScalar(prhs[0]);
    if (!(k >= 0 && k <= SOLVER_QUOLEX3_N_STAGES - 1) || k != floor(k))
        mexErrMsgTxt("K must be a real scalar stage 0 ... 9.");
    if (!real_double(prhs[1], nz)) mexErrMsgTxt("Z must be a real double vector of 17 entries.");
    if (!real_double(prhs[2], np)) mexErrMsgTxt("P must be a real double vector of 5 entries.");
    const int stage = static_cast<int>(k);
    const bool has_dynamics = stage < SOLVER_QUOLEX3_N_STAGES - 1;

    double cost = 0.0, gradient[nz] = {0}, dynamics[nx] = {0}, dynamics_jacobian[nx * nz] = {0};
    double inequalities[nh] = {0}, inequalities_jacobian[nh * nz] = {0};
    solver_QUOLEX3_stage_eval(mxGetPr(prhs[1]), NULL, NULL, mxGetPr(prhs[2]), &cost, gradient,
                              has_dynamics ? dynamics : NULL,
                              has_dynamics ? dynamics_jacobian : NULL, inequalities,
                              inequalities_jacobian, NULL, stage, 0, 0);

    // Column-major, as the callback writes them: row i is output i.
    plhs[0] = matrix(&cost, 1, 1);
    if (nlhs > 1) plhs[1] = matrix(gradient, nz, 1);
    if (nlhs > 2) plhs[2] = has_dynamics ? matrix(dynamics, nx, 1) : mxCreateDoubleMatrix(0, 0, mxREAL);
    if (nlhs > 3)
        plhs[3] = has_dynamics ? matrix(dynamics_jacobian, nx, nz)
                               : mxCreateDoubleMatrix(0, 0, mxREAL);
    if (nlhs > 4) plhs[4] = matrix(inequalities, nh, 1);
    if (nlhs > 5) plhs[5] = matrix(inequalities_jacobian, nh, nz);
}
