// SPDX-License-Identifier: BSD-2-Clause
/*
 * MEX gateway of solver_QUOLEX3: checks PARAMS, copies it into the module's
 * input record, runs one solve and turns the solution record, the exit flag
 * and the information record into up to three host values.
 *
 * Builds with the host's own mex.h (GNU Octave: mkoctfile --mex; MATLAB: mex
 * with the separate-complex API). mexErrMsgTxt does not return: the host
 * ends the call by a long jump or an exception, so no frame of this file
 * holds an object with a destructor, and nothing here is noexcept.
 */
#include <stddef.h>
#include <stdint.h>

#include "mex.h"
#include "solver_QUOLEX3.h"

/* The three records of the module, zero at load and kept between calls:
 * whatever a call does not overwrite survives into the next one. */
static solver_QUOLEX3_params params;
static solver_QUOLEX3_output output;
static solver_QUOLEX3_info info;

namespace {

/* One required field of PARAMS with its destination and its messages. */
struct required_field {
    const char* name;
    double* destination;
    size_t rows;
    const char* not_found;
    const char* not_double;
    const char* not_full;
    const char* wrong_size;
};

/* The named field of element 0 of PARAMS, or null when PARAMS has no such
 * field or no element at all (an empty structure array has no element 0 to
 * read from). */
const mxArray* field_of_first(const mxArray* params_array, const char* name) {
    if (mxGetNumberOfElements(params_array) < 1) return NULL;
    return mxGetField(params_array, 0, name);
}

/* Checks one required field of element 0 of PARAMS and copies its doubles
 * into the record; rejects the call at the first failed check. The order of
 * the checks is presence, class double, full storage, size rows x 1. A
 * sparse double holds only its nonzeros, so its data is never read as n
 * doubles. A complex double contributes its real part. */
void copy_required_field(const mxArray* params_array, const required_field& field) {
    const mxArray* value = field_of_first(params_array, field.name);
    if (value == NULL) mexErrMsgTxt(field.not_found);
    if (!mxIsDouble(value)) mexErrMsgTxt(field.not_double);
    if (mxIsSparse(value)) mexErrMsgTxt(field.not_full);
    if (mxGetM(value) != field.rows || mxGetN(value) != 1) mexErrMsgTxt(field.wrong_size);
    const double* data = mxGetPr(value);
    for (size_t i = 0; i < field.rows; ++i) field.destination[i] = data[i];
}

/* Element (0, 0) of a sparse array: the first stored value when column 0
 * has a nonzero in row 0, otherwise 0. */
template <typename T>
double sparse_first_element(const mxArray* a, const T* data) {
    const mwIndex* jc = mxGetJc(a);
    const mwIndex* ir = mxGetIr(a);
    if (jc[1] > jc[0] && ir[jc[0]] == 0) return static_cast<double>(data[jc[0]]);
    return 0.0;
}

/* First element of a non-empty array of the given element type. */
template <typename T>
double first_of(const mxArray* a) {
    return static_cast<double>(*static_cast<const T*>(mxGetData(a)));
}

/* The first element of a non-empty real-valued numeric or logical array,
 * converted to double from its own element type (never read as a double
 * from narrower storage). Complex arrays contribute their real part. Any
 * other class rejects the call. */
double timeout_value(const mxArray* a) {
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
        if (mxIsSparse(a)) return sparse_first_element(a, mxGetPr(a));
        return mxGetPr(a)[0];
    case mxLOGICAL_CLASS:
        if (mxIsSparse(a)) return sparse_first_element(a, mxGetLogicals(a));
        return mxGetLogicals(a)[0] ? 1.0 : 0.0;
    case mxSINGLE_CLASS: return first_of<float>(a);
    case mxINT8_CLASS: return first_of<int8_t>(a);
    case mxUINT8_CLASS: return first_of<uint8_t>(a);
    case mxINT16_CLASS: return first_of<int16_t>(a);
    case mxUINT16_CLASS: return first_of<uint16_t>(a);
    case mxINT32_CLASS: return first_of<int32_t>(a);
    case mxUINT32_CLASS: return first_of<uint32_t>(a);
    case mxINT64_CLASS: return first_of<int64_t>(a);
    case mxUINT64_CLASS: return first_of<uint64_t>(a);
    default: break;
    }
    mexErrMsgTxt("PARAMS.solver_timeout must be numeric or logical.");
    return 0.0; /* not reached: the host ends the call */
}

/* The optional time budget: a non-empty field sets the record's value;
 * a missing or empty one leaves the value of an earlier call in place. */
void copy_solver_timeout(const mxArray* params_array) {
    const mxArray* value = field_of_first(params_array, "solver_timeout");
    if (value == NULL || mxGetM(value) < 1 || mxGetN(value) < 1) return;
    params.solver_timeout = timeout_value(value);
}

/* A new rows x 1 real double matrix holding v[0 ... rows-1]. */
mxArray* column(const double* v, mwSize rows) {
    mxArray* a = mxCreateDoubleMatrix(rows, 1, mxREAL);
    double* data = mxGetPr(a);
    for (mwSize i = 0; i < rows; ++i) data[i] = v[i];
    return a;
}

const char* solution_names[SOLVER_QUOLEX3_N_STAGES] = {
    "x01", "x02", "x03", "x04", "x05", "x06", "x07", "x08", "x09", "x10"};

const char* info_names[10] = {"it", "it2opt", "res_eq", "res_ineq", "rsnorm",
                              "rcompnorm", "pobj", "mu", "solvetime", "fevalstime"};

/* The solution structure: the ten stage vectors, 17 x 1 each, in stage order. */
mxArray* solution_struct() {
    mxArray* s = mxCreateStructMatrix(1, 1, SOLVER_QUOLEX3_N_STAGES, solution_names);
    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k)
        mxSetField(s, 0, solution_names[k],
                   column(solver_QUOLEX3_output_stage_const(&output, k), SOLVER_QUOLEX3_STAGE_SIZE));
    return s;
}

/* The information structure: ten 1 x 1 fields, the counters as doubles. */
mxArray* info_struct() {
    const double values[10] = {static_cast<double>(info.it), static_cast<double>(info.it2opt),
                               info.res_eq, info.res_ineq, info.rsnorm, info.rcompnorm,
                               info.pobj, info.mu, info.solvetime, info.fevalstime};
    mxArray* s = mxCreateStructMatrix(1, 1, 10, info_names);
    for (int i = 0; i < 10; ++i) mxSetField(s, 0, info_names[i], column(&values[i], 1));
    return s;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1)
        mexErrMsgTxt("This function requires exactly 1 input: PARAMS struct.\n"
                     "Type 'help solver_QUOLEX3_mex' for details.");
    if (nlhs > 3)
        mexErrMsgTxt("This function returns at most 3 outputs.\n"
                     "Type 'help solver_QUOLEX3_mex' for details.");
    if (!mxIsStruct(prhs[0])) mexErrMsgTxt("PARAMS must be a structure.");

    const required_field fields[3] = {
        {"x0", params.x0, SOLVER_QUOLEX3_X0_SIZE, "PARAMS.x0 not found",
         "PARAMS.x0 must be a double.", "PARAMS.x0 must be a full (non-sparse) matrix.",
         "PARAMS.x0 must be of size [170 x 1]"},
        {"xinit", params.xinit, SOLVER_QUOLEX3_N_STATES, "PARAMS.xinit not found",
         "PARAMS.xinit must be a double.", "PARAMS.xinit must be a full (non-sparse) matrix.",
         "PARAMS.xinit must be of size [6 x 1]"},
        {"all_parameters", params.all_parameters, SOLVER_QUOLEX3_N_PARAMETERS,
         "PARAMS.all_parameters not found", "PARAMS.all_parameters must be a double.",
         "PARAMS.all_parameters must be a full (non-sparse) matrix.",
         "PARAMS.all_parameters must be of size [50 x 1]"},
    };
    for (int i = 0; i < 3; ++i) copy_required_field(prhs[0], fields[i]);
    copy_solver_timeout(prhs[0]);

    const int exitflag = solver_QUOLEX3_solve(&params, &output, &info, NULL,
                                              solver_QUOLEX3_stage_eval);

    plhs[0] = solution_struct(); /* also for nlhs = 0: the host's ans */
    if (nlhs <= 1) return;
    const double flag = static_cast<double>(exitflag);
    plhs[1] = column(&flag, 1);
    if (nlhs == 2) return;
    plhs[2] = info_struct();
}

/* Host API version the module is built for. MATLAB's mex command may add its
 * own definition; define QUOLEX3_HOST_DEFINES_API_VERSION to leave it out. */
#ifndef QUOLEX3_HOST_DEFINES_API_VERSION
extern "C" void mexfilerequiredapiversion(unsigned int* first, unsigned int* second) {
    *first = 131595;
    *second = 0x7300000;
}
#endif
