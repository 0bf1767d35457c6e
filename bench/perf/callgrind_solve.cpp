// SPDX-License-Identifier: BSD-2-Clause
// Callgrind driver: "solve" runs one solve of turn_25 after a warm-up solve,
// "solve table" one solve of every scenario, each after its warm-up solve
// (it prints the number of solves and iterations counted), "newton" one
// Newton system of the linear-algebra benchmark after a warm-up; only that
// part is counted (valgrind --tool=callgrind --instr-atstart=no).
#include <cstdio>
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
    if (argc > 2 && std::strcmp(argv[2], "table") == 0) {
        int failures = 0;
        long iterations = 0;
        for (const sc::scenario& s : sc::table) {
            const solver_QUOLEX3_params p = sc::make_params(s);
            solver_QUOLEX3_output o;
            solver_QUOLEX3_info info;
            solver_QUOLEX3_solve(&p, &o, &info, nullptr, solver_QUOLEX3_stage_eval);
            CALLGRIND_START_INSTRUMENTATION;
            const int flag = solver_QUOLEX3_solve(&p, &o, &info, nullptr, solver_QUOLEX3_stage_eval);
            CALLGRIND_STOP_INSTRUMENTATION;
            iterations += info.it;
            failures += flag == SOLVER_QUOLEX3_OPTIMAL ? 0 : 1;
        }
        std::printf("solves %zu iterations %ld\n", sc::table_size, iterations);
        return failures == 0 ? 0 : 1;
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
