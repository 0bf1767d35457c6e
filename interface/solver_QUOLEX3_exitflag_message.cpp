// SPDX-License-Identifier: BSD-2-Clause
/*
 * MEX gateway of solver_QUOLEX3_exitflag_message: the library's line of text
 * for an exit flag of solver_QUOLEX3_mex. One real numeric scalar in, one
 * character row out; a value that is not an integer is an unknown flag.
 */
#include <math.h>

#include "mex.h"
#include "solver_QUOLEX3.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1 || !mxIsNumeric(prhs[0]) || mxIsComplex(prhs[0]) ||
        mxGetNumberOfElements(prhs[0]) != 1)
        mexErrMsgTxt("This function requires exactly 1 input: a real numeric exit flag.");
    if (nlhs > 1) mexErrMsgTxt("This function returns at most 1 output.");
    const double v = mxGetScalar(prhs[0]);
    // Every flag lies in [-100, 2]; anything else, a fraction or NaN included, is unknown.
    const int flag = v == floor(v) && v >= -1000.0 && v <= 1000.0 ? static_cast<int>(v) : 1000;
    plhs[0] = mxCreateString(solver_QUOLEX3_exitflag_message(flag));
}
