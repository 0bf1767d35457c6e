// SPDX-License-Identifier: BSD-2-Clause
#include "scenario_source.h"

#include <cstdio>

#include "fixtures/scenarios.h"

#if QUOLEX3_HAVE_CLOSED_LOOP
#include "quolex3_closed_loop.h"
#endif

namespace quolex3 {

namespace {

// The shared warm-started sequence of one scenario, every `stride`-th solve.
void builder_sequence(const quolex3_scenarios::scenario& sc, int solves, int stride,
                      std::vector<compare_case>& cases) {
    // The parameters are stored before the solve, so a case holds the input of that step and not
    // its result. With 25 solves and a stride of 5, steps 0, 5, 10, 15 and 20 are kept.
    static solver_QUOLEX3_output out;
    static solver_QUOLEX3_info info;
    solver_QUOLEX3_params p = quolex3_scenarios::closed_loop_start(sc);
    for (int step = 0; step < solves; ++step) {
        if (step % stride == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "%s seq %d", sc.name, step);
            cases.push_back({name, p});
        }
        // Steps that are not recorded are solved too, because the next parameters are built from
        // this output; skipping them would change the later cases.
        solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
        p = quolex3_scenarios::closed_loop_next(sc, p, out, step);
    }
}

}  // namespace

std::vector<compare_case> scenario_cases() {
    std::vector<compare_case> cases;
    for (const auto& sc : quolex3_scenarios::table)
        cases.push_back({sc.name, quolex3_scenarios::make_params(sc)});
    // Reads the tenth table entry, so the table must hold at least ten. It adds five cases after
    // those of the table.
    builder_sequence(quolex3_scenarios::table[9], 25, 5, cases);
    return cases;
}

// The stride must be positive, since it is the loop increment. Row 0 is taken first whenever there
// are rows.
std::vector<compare_case> closed_loop_cases(int stride) {
    std::vector<compare_case> cases;
#if QUOLEX3_HAVE_CLOSED_LOOP
    closed_loop::simulation_settings s;
    s.driver.set_speed = 80.0 / 3.6;
    s.duration = 5.0;
    const auto rows = closed_loop::run_closed_loop(s);
    for (size_t i = 0; i < rows.size(); i += static_cast<size_t>(stride)) {
        char name[64];
        std::snprintf(name, sizeof name, "sine-dwell t=%.2f", rows[i].t);
        cases.push_back({name, rows[i].params});
    }
#else
    (void)stride;
#endif
    return cases;
}

}  // namespace quolex3
