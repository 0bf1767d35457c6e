// SPDX-License-Identifier: BSD-2-Clause
// Where a solve spends its time and instructions, phase by phase.
//
// The solve is replayed through the solver's own phase functions in the order
// of the driver's loop (no time budget), so every phase runs exactly as in a
// real solve; before measuring, the replay is checked against
// solver_QUOLEX3_solve on every scenario (same flag, info and output bits).
//
//   phase_table time [repeats]   median microseconds per solve and phase over
//                                the scenario table (default 300 repeats)
//   phase_table count PHASE [table]
//                                one replay of turn_25 (with table: of every
//                                scenario) after a warm-up, with callgrind
//                                collecting only inside PHASE:
//     valgrind --tool=callgrind --instr-atstart=no phase_table count factor
//                                (PHASE all: the whole replay); prints the
//                                number of solves and iterations counted, to
//                                turn the total into figures per solve and
//                                per iteration
//   phase_table phases           the phase names
//
// The model phase is the stage callback; "checks" is the rest of each
// evaluation (copies, the invalid-number scan, the dynamics residual);
// "initial" is the initial point without its model evaluation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(QUOLEX3_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "solver/iteration.h"
#include "fixtures/scenarios.h"

namespace {

namespace sc = quolex3_scenarios;
using namespace quolex3;
using clock_type = std::chrono::steady_clock;

enum phase {
    model, checks, residuals, bfgs, barrier, assembly, factor, sweeps, step, initial, n_phases
};
constexpr const char* phase_names[n_phases] = {"model",    "checks", "residuals", "bfgs",
                                               "barrier",  "assembly", "factor",  "sweeps",
                                               "step",     "initial"};

struct accounting {
    double seconds[n_phases] = {};
    double nested = 0.0;  // model time inside the phase being timed
    int counted = -1;     // phase under callgrind, or -1
    bool counting = false;  // inside that phase (not the model)
};
accounting acc;

// The stage callback, timed as the model phase (and counted as such).
void timed_eval(const double* z, const double* a, const double* b, const double* p,
                double* obj, double* grad, double* dyn, double* dynj, double* h, double* hj,
                double* hess, int32_t stage, int32_t it, int32_t spare) {
    const bool toggle = acc.counting;  // inside the counted phase: leave the model out
    const auto t0 = clock_type::now();
    if (acc.counted == model) CALLGRIND_START_INSTRUMENTATION;
    if (toggle) CALLGRIND_STOP_INSTRUMENTATION;
    solver_QUOLEX3_stage_eval(z, a, b, p, obj, grad, dyn, dynj, h, hj, hess, stage, it, spare);
    if (acc.counted == model) CALLGRIND_STOP_INSTRUMENTATION;
    if (toggle) CALLGRIND_START_INSTRUMENTATION;
    const double e = std::chrono::duration<double>(clock_type::now() - t0).count();
    acc.seconds[model] += e;
    acc.nested += e;
}

// Runs f as phase ph: its time less the model time inside it.
template <class F>
auto timed(phase ph, F&& f) {
    acc.nested = 0.0;
    const auto t0 = clock_type::now();
    acc.counting = acc.counted == ph;
    if (acc.counting) CALLGRIND_START_INSTRUMENTATION;
    auto r = f();
    if (acc.counting) CALLGRIND_STOP_INSTRUMENTATION;
    acc.counting = false;
    const double e = std::chrono::duration<double>(clock_type::now() - t0).count();
    acc.seconds[ph] += e - acc.nested;
    return r;
}

workspace replay_workspace;

// The driver's loop, phase by phase (solver/driver.cpp), without a budget.
int replay(const solver_QUOLEX3_params& p, solver_QUOLEX3_output& out, solver_QUOLEX3_info& info) {
    workspace& w = replay_workspace;
    info.fevalstime = 0.0;
    info.it = 0;
    w.budget_set = false;
    w.remaining_budget = -1.0;
    const phase_status init =
        timed(initial, [&] { return set_initial_point(w, p, info, timed_eval); });
    if (init != phase_status::in_progress) return exit_flag(init);
    for (;;) {
        timed(bfgs, [&] {
            if (info.it > 0) hessian_previous_gradient(w);
            return 0;
        });
        timed(residuals, [&] {
            compute_residuals(w, info);
            return 0;
        });
        timed(bfgs, [&] {
            if (info.it > 0) hessian_update(w);
            hessian_save(w);
            return 0;
        });
        phase_status status = timed(residuals, [&] { return test_convergence(w, p, info, out); });
        if (status != phase_status::in_progress) return exit_flag(status);
        timed(barrier, [&] {
            barrier_and_regularisation(w, info);
            return 0;
        });
        timed(assembly, [&] {
            assemble_newton_system(w);
            return 0;
        });
        if (!timed(factor, [&] { return factor_newton_system(w); })) return SOLVER_QUOLEX3_KKT_FAILURE;
        timed(sweeps, [&] {
            solve_newton_system(w);
            return 0;
        });
        status = timed(step, [&] { return step_and_update(w); });
        if (status != phase_status::in_progress) return exit_flag(status);
        if (!timed(checks, [&] { return evaluate_stages(w, p, info, timed_eval, true); })) {
            return SOLVER_QUOLEX3_INVALID_NUMBER;
        }
        info.it = info.it + 1;
    }
}

bool same_record(int flag_a, const solver_QUOLEX3_output& a, const solver_QUOLEX3_info& ia,
                 int flag_b, const solver_QUOLEX3_output& b, const solver_QUOLEX3_info& ib) {
    const double ma[6] = {ia.res_eq, ia.res_ineq, ia.rsnorm, ia.rcompnorm, ia.pobj, ia.mu};
    const double mb[6] = {ib.res_eq, ib.res_ineq, ib.rsnorm, ib.rcompnorm, ib.pobj, ib.mu};
    return flag_a == flag_b && ia.it == ib.it && std::memcmp(ma, mb, sizeof ma) == 0 &&
           std::memcmp(&a, &b, sizeof a) == 0;
}

// The replay gives every scenario's record of the real solve, bit for bit.
bool replay_matches() {
    for (const sc::scenario& s : sc::table) {
        const solver_QUOLEX3_params p = sc::make_params(s);
        solver_QUOLEX3_output oa, ob;
        solver_QUOLEX3_info ia, ib;
        std::memset(&oa, 0, sizeof oa);
        std::memset(&ob, 0, sizeof ob);
        std::memset(&ia, 0, sizeof ia);
        std::memset(&ib, 0, sizeof ib);
        const int fa = solver_QUOLEX3_solve(&p, &oa, &ia, nullptr, solver_QUOLEX3_stage_eval);
        const int fb = replay(p, ob, ib);
        if (!same_record(fa, oa, ia, fb, ob, ib)) {
            std::fprintf(stderr, "replay differs from the solve on %s\n", s.name);
            return false;
        }
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int time_phases(int repeats) {
    std::vector<std::vector<double>> per_phase(n_phases), solve_total(1);
    std::vector<double> real;
    std::vector<solver_QUOLEX3_params> params;
    for (const sc::scenario& s : sc::table) params.push_back(sc::make_params(s));
    solver_QUOLEX3_output out;
    solver_QUOLEX3_info info;
    for (int r = 0; r < repeats; ++r) {
        acc = accounting{};
        for (const auto& p : params) replay(p, out, info);
        double total = 0.0;
        for (int ph = 0; ph < n_phases; ++ph) {
            per_phase[ph].push_back(acc.seconds[ph] / params.size());
            total += acc.seconds[ph] / params.size();
        }
        solve_total[0].push_back(total);
        double t = 0.0;
        for (const auto& p : params) {
            solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
            t += info.solvetime;
        }
        real.push_back(t / params.size());
    }
    double iterations = 0.0;  // mean iterations per solve
    for (const auto& p : params) {
        replay(p, out, info);
        iterations += double(info.it) / params.size();
    }
    const double sum = median(solve_total[0]);
    std::printf("%-10s %12s %7s %10s\n", "phase", "us/solve", "share", "us/iter");
    for (int ph = 0; ph < n_phases; ++ph) {
        const double m = median(per_phase[ph]);
        std::printf("%-10s %12.2f %6.1f%% %10.3f\n", phase_names[ph], 1e6 * m, 100.0 * m / sum,
                    1e6 * m / iterations);
    }
    std::printf("%-10s %12.2f %7s %10.3f\n", "sum", 1e6 * sum, "", 1e6 * sum / iterations);
    std::printf("%-10s %12.2f %7s %10.3f   (solvetime of solver_QUOLEX3_solve, median)\n",
                "solve", 1e6 * median(real), "", 1e6 * median(real) / iterations);
    return 0;
}

int count_phase(const char* name, bool whole_table) {
    int ph = 0;
    while (ph < n_phases && std::strcmp(phase_names[ph], name) != 0) ++ph;
    const bool all = std::strcmp(name, "all") == 0;
    if (ph == n_phases && !all) {
        std::fprintf(stderr, "unknown phase %s\n", name);
        return 2;
    }
    std::vector<solver_QUOLEX3_params> params;
    if (whole_table) {
        for (const sc::scenario& s : sc::table) params.push_back(sc::make_params(s));
    } else {
        params.push_back(sc::make_params(sc::table[4]));  // turn_25
    }
    solver_QUOLEX3_output out;
    solver_QUOLEX3_info info;
    int failures = 0;
    long iterations = 0;
    for (const auto& p : params) {
        replay(p, out, info);
        acc.counted = all ? -1 : ph;
        if (all) CALLGRIND_START_INSTRUMENTATION;
        const int flag = replay(p, out, info);
        if (all) CALLGRIND_STOP_INSTRUMENTATION;
        acc.counted = -1;
        iterations += info.it;
        failures += flag == SOLVER_QUOLEX3_OPTIMAL ? 0 : 1;
    }
    std::printf("solves %zu iterations %ld\n", params.size(), iterations);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "time";
    if (std::strcmp(mode, "phases") == 0) {
        for (const char* n : phase_names) std::printf("%s\n", n);
        return 0;
    }
    if (std::strcmp(mode, "count") == 0 && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "table") == 0))) {
        return count_phase(argv[2], argc == 4);
    }
    if (std::strcmp(mode, "time") == 0) {
        if (!replay_matches()) return 1;
        return time_phases(argc > 2 ? std::atoi(argv[2]) : 300);
    }
    std::fprintf(stderr, "usage: phase_table time [repeats] | count PHASE [table] | phases\n");
    return 2;
}
