// SPDX-License-Identifier: BSD-2-Clause
// Callgrind driver: "solve" runs one solve of turn_25 after a warm-up solve,
// "newton" one Newton system of the linear-algebra benchmark after a warm-up;
// only that part is counted (valgrind --tool=callgrind --instr-atstart=no).
#include <cstring>
#include <valgrind/callgrind.h>
#include "fixtures/scenarios.h"
#include "fixtures/newton_system.h"
namespace sc = quolex3_scenarios;
using namespace quolex3;
using namespace quolex3::testing;
kkt_system kkt;
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "newton") == 0) {
        auto d = random_stage_data(1);
        apply_model_patterns(*d);
        pattern_flags flags;  // the scan belongs to the evaluation: not counted
        scan_jacobians(d->C, d->G, flags);
        std::array<double, n_var> dz;
        std::array<double, n_dyn> dnu;
        for (int rep = 0; rep < 2; ++rep) {
            if (rep == 1) CALLGRIND_START_INSTRUMENTATION;
            solver_assemble(kkt, *d, flags);
            kkt_factor(kkt, d->C, d->delta_p, d->delta_d);
            kkt_forward(kkt, d->g, d->c);
            kkt_backward(kkt, dz, dnu);
            if (rep == 1) CALLGRIND_STOP_INSTRUMENTATION;
        }
        return dz[3] > 1e300;
    }
    const solver_QUOLEX3_params p = sc::make_params(sc::table[4]);
    solver_QUOLEX3_output o;
    solver_QUOLEX3_info info;
    solver_QUOLEX3_solve(&p, &o, &info, nullptr, solver_QUOLEX3_stage_eval);
    CALLGRIND_START_INSTRUMENTATION;
    const int flag = solver_QUOLEX3_solve(&p, &o, &info, nullptr, solver_QUOLEX3_stage_eval);
    CALLGRIND_STOP_INSTRUMENTATION;
    return flag == 1 ? 0 : 1;
}
