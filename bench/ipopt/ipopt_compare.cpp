// SPDX-License-Identifier: BSD-2-Clause
// ipopt_compare: the generated solver against IPOPT (exact Hessian and
// limited memory) on the scenario table and on a closed-loop sequence.
// Per case: median solve times, iterations, objectives, the largest
// constraint violation of each answer and the largest differences of the
// answers; then the median time ratios.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <IpoptConfig.h>
#include <solver_QUOLEX3.h>

#include "ipopt_peer.h"
#include "scenario_source.h"

namespace {

using quolex3::ipopt_hessian;
using quolex3::ipopt_result;
using quolex3::stage_vectors;

// Holds one case's result from the generated solver. The exit flag, iteration count, rsnorm and
// solution describe the last repeat, while seconds is the median over the repeats.
struct ours_result {
    int exitflag = 0;
    int iterations = 0;
    double seconds = 0;
    double objective = 0;
    double max_violation = 0;
    double rsnorm = 0;
    stage_vectors solution{};
};

// Takes the vector by value, so sorting leaves the caller's order alone. An even count averages
// the two middle values: {3, 1, 10, 2} sorts to {1, 2, 3, 10} and gives 2.5. An empty vector gives
// 0, which is what the final ratio line prints when no case had a positive time.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Shared by every call of solve_ours and overwritten on each repeat, so solve_ours must copy out
// what it needs before the next solve and cannot run on two threads at once.
solver_QUOLEX3_output output;
solver_QUOLEX3_info info;

// Solves the same params repeats times and times each by the solver's own info.solvetime, not by a
// clock around the call. parse keeps repeats at 1 or more, so there is a last run to read from.
ours_result solve_ours(const solver_QUOLEX3_params& p, int repeats) {
    ours_result r;
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        // Both records are cleared before each solve, so whatever is read after the loop comes
        // from the last run alone.
        output = solver_QUOLEX3_output{};
        info = solver_QUOLEX3_info{};
        r.exitflag = solver_QUOLEX3_solve(&p, &output, &info, nullptr, solver_QUOLEX3_stage_eval);
        times.push_back(info.solvetime);
    }
    r.iterations = info.it;
    r.seconds = median(times);
    r.rsnorm = info.rsnorm;
    // Packs the ten stages end to end, 17 entries each, so stage 3 lands in entries 51 to 67. This
    // is the layout that compare, objective_value and constraint_violation index.
    for (int k = 0; k < 10; ++k) {
        std::copy_n(solver_QUOLEX3_output_stage_const(&output, k), 17, r.solution.begin() + 17 * k);
    }
    // Objective and violation are recomputed with the same two functions that ipopt_solve applies
    // to its answer, so both solvers are measured by one yardstick.
    r.objective = quolex3::objective_value(p, r.solution);
    r.max_violation = quolex3::constraint_violation(p, r.solution);
    return r;
}

// Each repeat replaces the whole result; afterwards only seconds is exchanged for the median, and
// the rest is the last run's.
ipopt_result solve_ipopt(const solver_QUOLEX3_params& p, ipopt_hessian mode, int repeats) {
    ipopt_result r;
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        r = quolex3::ipopt_solve(p, mode);
        times.push_back(r.seconds);
    }
    r.seconds = median(times);
    return r;
}

// Largest |difference| over inputs and states (entries 8 ... 16; stage 0:
// 8 ... 10), and over the slacks (entries 0 ... 7).
struct differences {
    double inputs_states = 0;
    // Kept apart from inputs_states because only inputs_states triggers diagnose and enters the
    // worst-case summary; this one is just printed per case.
    double slacks = 0;
};

// Both arrays use 17 entries per stage, so stage 2, entry 9 is index 43 and counts as an input or
// state.
differences compare(const stage_vectors& a, const stage_vectors& b) {
    differences d;
    for (int k = 0; k < 10; ++k)
        for (int j = 0; j < 17; ++j) {
            // Entries 11 to 16 of stage 0 are the given initial state, not something either solver
            // chooses, so they take no part.
            if (k == 0 && j > 10) continue;
            const double e = std::fabs(a[17 * k + j] - b[17 * k + j]);
            double& m = j < 8 ? d.slacks : d.inputs_states;
            m = std::max(m, e);
        }
    return d;
}

// (ours - IPOPT) / max(1, |IPOPT|): positive when ours is the higher objective.
double relative(double a, double b) { return (a - b) / std::max(1.0, std::fabs(b)); }

// Where the answers differ: the constraints of each, IPOPT's stationarity,
// and IPOPT restarted at our answer (kept near its bounds): if it stays there,
// ours is a KKT point as well.
void diagnose(const solver_QUOLEX3_params& p, const ours_result& ours, const ipopt_result& ex) {
    // Only the start changes; the copy keeps the case's parameters and initial state, so IPOPT
    // solves the same problem again.
    solver_QUOLEX3_params at_ours = p;
    std::copy(ours.solution.begin(), ours.solution.end(), at_ours.x0);
    quolex3::ipopt_settings tight;
    tight.tol = 1e-10;
    // IPOPT shifts a start that lies on a bound into the interior. With a single lower bound of 0,
    // the default 1e-2 would move a start at 0 to 0.01, away from the answer under test; 1e-12
    // leaves it practically in place.
    tight.bound_push = 1e-12;
    tight.bound_frac = 1e-12;
    const auto polish = quolex3::ipopt_solve(at_ours, ipopt_hessian::exact, tight);
    std::printf("    differ: ours viol %.1e rsnorm %.1e obj %.9g | IPOPT viol %.1e dual inf %.1e "
                "obj %.9g | IPOPT from ours: status %d, %d it, moves %.1e, obj %.9g\n",
                ours.max_violation, ours.rsnorm, ours.objective, ex.max_violation,
                ex.dual_infeasibility, ex.objective, polish.status, polish.iterations,
                compare(polish.solution, ours.solution).inputs_states, polish.objective);
}

struct options {
    int repeats = 21;
    int ipopt_repeats = 3;
    int stride = 10;
    bool closed_loop = true;
};

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not read the value again as an
        // option name.
        auto value = [&](int& dst) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            // atoi gives 0 for text that is not a number, so both "--repeats 0" and "--repeats
            // abc" end up as 1. The floor also keeps the stride positive.
            dst = std::max(1, std::atoi(argv[++i]));
        };
        if (a == "--repeats") value(o.repeats);
        else if (a == "--ipopt-repeats") value(o.ipopt_repeats);
        else if (a == "--stride") value(o.stride);
        else if (a == "--no-closed-loop") o.closed_loop = false;
        else {
            std::printf("usage: ipopt_compare [--repeats N] [--ipopt-repeats N] [--stride N] "
                        "[--no-closed-loop]\n"
                        "  --repeats        solves of ours per case (median time), default 21\n"
                        "  --ipopt-repeats  IPOPT solves per case and mode, default 3\n"
                        "  --stride         every Nth sample of the closed-loop demo run, default 10\n");
            // Asking for help exits with 0; an unknown option prints the same text but exits with
            // 2.
            std::exit(a == "--help" || a == "-h" ? 0 : 2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const options opt = parse(argc, argv);
    std::vector<quolex3::compare_case> cases = quolex3::scenario_cases();
    // The closed-loop samples are appended after the scenario table, so both sets share one table
    // and one summary.
    if (opt.closed_loop) {
        const auto seq = quolex3::closed_loop_cases(opt.stride);
        cases.insert(cases.end(), seq.begin(), seq.end());
    }

    std::printf("ours: median of %d solves; IPOPT %s (MUMPS, bound_relax_factor 0, tol 1e-8): "
                "median of %d; raw x0 as IPOPT's start\n",
                opt.repeats, IPOPT_VERSION, opt.ipopt_repeats);
    std::printf("times in ms; relobj = (ours - IPOPT) / max(1, |IPOPT|); dz = max |difference| of "
                "inputs and states, ds = of slacks, against ours; viol = largest constraint "
                "violation\n\n");
    std::printf("%-24s | %4s %3s %8s %11s %8s | %4s %4s %9s %9s %8s %8s %8s | %4s %4s %9s %9s %8s "
                "%8s %8s\n",
                "case", "flag", "it", "time", "objective", "viol", "ex", "it", "time", "relobj",
                "viol", "dz", "ds", "lm", "it", "time", "relobj", "viol", "dz", "ds");

    std::vector<double> ratio_exact, ratio_lm;
    // The infinities make the first qualifying case set both ends of the objective range. If no
    // case qualifies, the summary prints them unchanged.
    double worst_dz_exact = 0, worst_dz_lm = 0, worst_obj = -INFINITY, lowest_obj = INFINITY;
    int both_exact = 0, both_lm = 0, ours_ok = 0;
    for (const auto& c : cases) {
        const auto ours = solve_ours(c.params, opt.repeats);
        const auto ex = solve_ipopt(c.params, ipopt_hessian::exact, opt.ipopt_repeats);
        const auto lm = solve_ipopt(c.params, ipopt_hessian::limited_memory, opt.ipopt_repeats);
        const auto dex = compare(ex.solution, ours.solution);
        const auto dlm = compare(lm.solution, ours.solution);
        std::printf("%-24s | %4d %3d %8.3f %11.6g %8.1e | %4d %4d %9.2f %9.1e %8.1e %8.1e %8.1e | "
                    "%4d %4d %9.2f %9.1e %8.1e %8.1e %8.1e\n",
                    c.name.c_str(), ours.exitflag, ours.iterations, 1e3 * ours.seconds, ours.objective,
                    ours.max_violation, ex.status, ex.iterations, 1e3 * ex.seconds,
                    relative(ours.objective, ex.objective), ex.max_violation, dex.inputs_states,
                    dex.slacks, lm.status, lm.iterations, 1e3 * lm.seconds,
                    relative(ours.objective, lm.objective), lm.max_violation, dlm.inputs_states,
                    dlm.slacks);
        // Differences are examined only when both solvers report success; otherwise a gap says
        // nothing about two competing optima.
        if (ours.exitflag == SOLVER_QUOLEX3_OPTIMAL && ex.converged && dex.inputs_states > 1e-6)
            diagnose(c.params, ours, ex);
        // Pushes each row out at once, so progress shows during the slow IPOPT solves.
        std::fflush(stdout);
        ours_ok += ours.exitflag == SOLVER_QUOLEX3_OPTIMAL;
        // Guards the division. Ratios are collected whether or not the solvers converged: 20 ms
        // against 0.1 ms adds 200.
        if (ours.seconds > 0) {
            ratio_exact.push_back(ex.seconds / ours.seconds);
            ratio_lm.push_back(lm.seconds / ours.seconds);
        }
        if (ours.exitflag == SOLVER_QUOLEX3_OPTIMAL && ex.converged) {
            ++both_exact;
            worst_dz_exact = std::max(worst_dz_exact, dex.inputs_states);
            // Signed and absolute, unlike the relobj column: a positive value means IPOPT found
            // the lower objective.
            worst_obj = std::max(worst_obj, ours.objective - ex.objective);
            lowest_obj = std::min(lowest_obj, ours.objective - ex.objective);
        }
        if (ours.exitflag == SOLVER_QUOLEX3_OPTIMAL && lm.converged) {
            ++both_lm;
            worst_dz_lm = std::max(worst_dz_lm, dlm.inputs_states);
        }
    }
    std::printf("\n%zu cases; ours optimal in %d; both converged: exact %d, limited memory %d\n",
                cases.size(), ours_ok, both_exact, both_lm);
    std::printf("largest |difference| of inputs and states where both converged: exact %.2e, "
                "limited memory %.2e\nobjective, ours - IPOPT exact: from %.2e to %.2e\n",
                worst_dz_exact, worst_dz_lm, lowest_obj, worst_obj);
    // These are medians of the per-case ratios, not ratios of median times, so a few slow cases do
    // not dominate.
    std::printf("median time ratio: IPOPT exact / ours %.0fx, IPOPT limited memory / ours %.0fx\n",
                median(ratio_exact), median(ratio_lm));
    return 0;
}
