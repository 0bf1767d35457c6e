// SPDX-License-Identifier: BSD-2-Clause
// A workspace set up by hand for the tests of single phases.
#pragma once

#include "model/model.h"
#include "solver/iteration.h"

namespace solver_test {

// w value-initialised, then z and s in the middle of every bound and limit
// interval and every bound multiplier equal to multiplier.
inline void set_interior_iterate(quolex3::workspace& w, double multiplier) {
    using namespace quolex3;
    w = workspace{};
    for (int k = 0; k < n_stages; ++k) {
        for (int j = 0; j < stage_size(k); ++j) {
            w.z[stage_offset(k) + j] = 0.5 * (stage_lb[j] + stage_ub[j]);
        }
        for (int i = 0; i < n_ineq_stage; ++i) w.s[ineq_offset(k) + i] = 0.5 * (ineq_lb[i] + ineq_ub[i]);
    }
    w.lam.lb.fill(multiplier);
    w.lam.ub.fill(multiplier);
    w.lam.hl.fill(multiplier);
    w.lam.hu.fill(multiplier);
}

}  // namespace solver_test
