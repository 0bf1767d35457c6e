// SPDX-License-Identifier: BSD-2-Clause
// The bound and limit tables of the public model header: the model's own
// tables (model/model.h), entry for entry.
#include "solver_QUOLEX3_model.h"

#include "model/model.h"

// Entries 0 ... 15 of a table, for the initialisers below.
#define QUOLEX3_FIRST_16(t)                                                                 \
    t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], \
        t[14], t[15]

using quolex3::ineq_lb;
using quolex3::ineq_ub;
using quolex3::stage_lb;
using quolex3::stage_ub;

static_assert(stage_lb.size() == SOLVER_QUOLEX3_STAGE_SIZE && stage_ub.size() == stage_lb.size(),
              "one bound per stage-vector entry");
static_assert(ineq_lb.size() == SOLVER_QUOLEX3_N_INEQ_STAGE && ineq_ub.size() == ineq_lb.size(),
              "one limit per inequality");

extern "C" {
const double solver_QUOLEX3_stage_lower[SOLVER_QUOLEX3_STAGE_SIZE] = {QUOLEX3_FIRST_16(stage_lb),
                                                                  stage_lb[16]};
const double solver_QUOLEX3_stage_upper[SOLVER_QUOLEX3_STAGE_SIZE] = {QUOLEX3_FIRST_16(stage_ub),
                                                                  stage_ub[16]};
const double solver_QUOLEX3_ineq_lower[SOLVER_QUOLEX3_N_INEQ_STAGE] = {QUOLEX3_FIRST_16(ineq_lb)};
const double solver_QUOLEX3_ineq_upper[SOLVER_QUOLEX3_N_INEQ_STAGE] = {QUOLEX3_FIRST_16(ineq_ub)};
}
