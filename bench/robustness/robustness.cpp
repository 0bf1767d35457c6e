// SPDX-License-Identifier: BSD-2-Clause
// robustness: the solver over many random realistic cases (sweep_cases.h).
// Prints the exit-flag distribution, the iteration distribution, the flags
// by guess kind and noise size, and for every failure which exit, where in
// the solve and what the model returned there. A wrapping stage callback
// records the evaluations; the solver itself is untouched. Where IPOPT is
// built, IPOPT's outcome on the same cases.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "fixtures/sweep_cases.h"
#include "solver_QUOLEX3.h"
#include "fixtures/stage_hook.h"

#ifdef QUOLEX3_HAVE_IPOPT_PEER
#include "ipopt_peer.h"
#endif

namespace {

using namespace quolex3_robustness;

// ---- Instrumentation: what the model returned, evaluation by evaluation.
struct nan_site {
    int round = -1;  // evaluation round (0: initial point, n: after step n)
    int stage = -1;
    // Points at one of the string literals passed by probe_call, so a copied record stays valid
    // after g_probe is reset.
    const char* output = "";
    int entry = -1;
    double speed = 0;  // z[15] of that stage
};

struct probe {
    // Stage evaluations so far; divided by ten it gives the round, so the calls counted 10 to 19
    // belong to round 1.
    int calls = 0;
    nan_site first_nan;
    double min_speed = std::numeric_limits<double>::infinity();   // over all evaluated z[15]
    double max_abs_z = 0;                                         // over all evaluated z
    // Starts at zero, so the differences formed in round 0 are not steps; probe_call leaves them
    // out of step.
    double last_z[10][17] = {};
    double step[SOLVER_QUOLEX3_MAX_ITERATIONS + 2] = {};  // max |z change| from the round before
};

// Global because probe_call is handed nothing but the call record. solve_case clears it before a
// solve and copies it into the outcome afterwards.
probe g_probe;
// Must point at the same info object the solver is filling, since probe_call reads the measures
// while the solve is still running.
const solver_QUOLEX3_info* g_trace_info = nullptr;  // set: print the measures every round

// Largest change of z between the rounds of the last n steps, and the
// number of those steps below 1e-8.
struct step_summary {
    double median = 0;
    int tiny = 0;
};

// Uses the completed rounds of a finished solve. Round 0 has no step, and a solve with fewer than
// n steps is summarised over those it has; with none, both fields stay zero.
step_summary last_steps(const probe& pr, int n) {
    const int rounds = pr.calls / 10;
    std::vector<double> v;
    // With 5010 calls and n = 100, rounds is 501 and r runs from 401 to 500, which is the last 100
    // steps.
    for (int r = std::max(1, rounds - n); r < rounds; ++r) v.push_back(pr.step[r]);
    step_summary s;
    if (v.empty()) return s;
    s.tiny = static_cast<int>(std::count_if(v.begin(), v.end(), [](double d) { return d < 1e-8; }));
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: with 100 steps, the 51st
    // smallest.
    s.median = v[v.size() / 2];
    return s;
}

void note_nan(const double* v, int n, const char* what, int stage, const double* z) {
    // An output without an array is skipped. A round of 0 or more means a NaN is already on
    // record, so later ones cannot replace the first.
    if (!v || g_probe.first_nan.round >= 0) return;
    for (int i = 0; i < n; ++i)
        if (std::isnan(v[i])) {
            g_probe.first_nan = {g_probe.calls / 10, stage, what, i, z ? z[15] : 0.0};
            return;
        }
}

// After the model's evaluation: the step, the speed and the first NaN.
void probe_call(const stage_hook::call& c) {
    const double* z = c.z;
    const int32_t stage = c.stage;
    // Taken before the counter moves at the end of this function, so note_nan, which divides the
    // same counter, arrives at the same round.
    const int round = g_probe.calls / 10;
    // Keeps both array indices in range: last_z has ten stages, and step ends at index
    // SOLVER_QUOLEX3_MAX_ITERATIONS + 1.
    if (z && stage >= 0 && stage < 10 && round <= SOLVER_QUOLEX3_MAX_ITERATIONS + 1) {
        double d = 0;
        for (int i = 0; i < 17; ++i) {
            // The argument order matters: std::max returns its first argument when the second is
            // NaN, so a NaN entry does not wipe out the largest change found so far.
            d = std::max(d, std::fabs(z[i] - g_probe.last_z[stage][i]));
            g_probe.last_z[stage][i] = z[i];
        }
        // Merges this stage into the maximum for the round, so step[round] is complete after the
        // round's last stage has been evaluated.
        if (round > 0) g_probe.step[round] = std::max(g_probe.step[round], d);
    }
    if (z) {
        // As with the step, a NaN speed leaves the running minimum as it was; first_nan is what
        // reports it.
        g_probe.min_speed = std::min(g_probe.min_speed, z[15]);
        for (int i = 0; i < 17; ++i) g_probe.max_abs_z = std::max(g_probe.max_abs_z, std::fabs(z[i]));
    }
    // Stage 0 of a new round is the first moment after a step, when info still holds the measures
    // of the iteration that made it. The iteration that meets the convergence test takes no step
    // and so prints no line.
    if (g_trace_info && stage == 0 && round > 0 && round <= SOLVER_QUOLEX3_MAX_ITERATIONS + 1) {
        const solver_QUOLEX3_info& in = *g_trace_info;
        std::printf("  iteration %3d (it %3d): res_eq %.2e res_ineq %.2e rsnorm %.2e rcompnorm %.2e mu %.2e "
                    "max|dz| %.2e\n",
                    round - 1, in.it, in.res_eq, in.res_ineq, in.rsnorm, in.rcompnorm, in.mu,
                    g_probe.step[round - 1]);
    }
    // The order decides which output is named when several hold a NaN in the same call: values
    // before Jacobians, dynamics before inequalities. The Jacobian lengths are 6 x 17 and 16 x 17,
    // one entry per output and z component.
    note_nan(c.dynamics, 6, "dynamics value", stage, z);
    note_nan(c.inequalities, 16, "inequality value", stage, z);
    note_nan(c.dynamics_jacobian, 102, "dynamics Jacobian", stage, z);
    note_nan(c.inequalities_jacobian, 272, "inequality Jacobian", stage, z);
    // Has to come last: counting earlier would move the tenth call of a round into the next one.
    ++g_probe.calls;
}

// ---- One solve and its classification.
struct outcome {
    int flag = 0;
    int it = 0;
    double solvetime = 0;
    solver_QUOLEX3_info info{};
    // A copy, because the next solve clears g_probe while failed outcomes are kept until the
    // report.
    probe pr;
    bool measures_written = false;  // the first pass reached the residuals
    std::string where;              // phase of the exit
    std::string why;                // cause as far as the probe shows it
};

// A flag with the library's text for it, e.g. "-5 Newton system could not be factorised".
std::string flag_name(int flag) {
    // The result is also the key of the count maps, so tables are sorted as text, with negative
    // flags ahead of positive ones.
    return std::to_string(flag) + " " + solver_QUOLEX3_exitflag_message(flag);
}

// Works from the outcome alone, so solve_case must have filled in the flag, info, probe copy and
// measures_written first. An optimal or budget exit leaves why empty.
void classify(outcome& o) {
    char buf[400];
    const int rounds = o.pr.calls / 10;
    switch (o.flag) {
        case SOLVER_QUOLEX3_OPTIMAL: o.where = "convergence test"; break;
        case SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED:
            o.where = "iteration 500";
        {
            // The recent step sizes tell an iterate that has stopped moving from one that still
            // moves without converging.
            const step_summary st = last_steps(o.pr, 100);
            std::snprintf(buf, sizeof buf,
                          "best: res_eq %.1e res_ineq %.1e rsnorm %.1e rcompnorm %.1e; mu %.1e; "
                          "last 100 steps: median max|dz| %.1e, %d below 1e-8",
                          o.info.res_eq, o.info.res_ineq, o.info.rsnorm, o.info.rcompnorm, o.info.mu,
                          st.median, st.tiny);
        }
            o.why = buf;
            break;
        case SOLVER_QUOLEX3_KKT_FAILURE:
            // Both conditions are needed: a failure in the first iteration also has one completed
            // round, but by then the residuals have been written.
            o.where = (rounds == 1 && !o.measures_written) ? "multiplier estimate (initial point)"
                                                            : "Newton system of an iteration";
            std::snprintf(buf, sizeof buf, "it %d, max|z| %.2e, min speed %.2e", o.it, o.pr.max_abs_z,
                          o.pr.min_speed);
            o.why = buf;
            break;
        case SOLVER_QUOLEX3_INVALID_NUMBER: {
            const nan_site& s = o.pr.first_nan;
            o.where = s.round == 0 ? "evaluation at the initial point" : "evaluation after a step";
            std::snprintf(buf, sizeof buf, "NaN in %s[%d] of stage %d (round %d), z[15] = %.3e",
                          s.output, s.entry, s.stage, s.round, s.speed);
            // A round still at -1 means that none of the four arrays scanned by probe_call held a
            // NaN, so the formatted text has no site to name.
            o.why = s.round >= 0 ? buf : "NaN only in a Hessian approximation";
            break;
        }
        case SOLVER_QUOLEX3_NO_PROGRESS:
            // One flag covers two exits; a NaN objective in info tells them apart.
            o.where = std::isnan(o.info.pobj) ? "objective test (pobj NaN)" : "step length below 1e-10";
            std::snprintf(buf, sizeof buf, "it %d, mu %.1e, res_eq %.1e, min speed %.2e", o.it,
                          o.info.mu, o.info.res_eq, o.pr.min_speed);
            o.why = buf;
            break;
        default: o.where = "budget"; break;
    }
}

// The caller supplies info so that a trace can watch the same object during the solve. The static
// output and the global probe allow one solve at a time.
outcome solve_case(const sweep_case& c, solver_QUOLEX3_info& info) {
    static solver_QUOLEX3_output out;
    out = solver_QUOLEX3_output{};
    info = solver_QUOLEX3_info{};
    const double unset = -12345.0;
    // A marker that computing the residuals overwrites. It must be set after info is cleared and
    // compared before classify runs.
    info.res_eq = unset;
    g_probe = probe{};
    outcome o;
    o.flag = solver_QUOLEX3_solve(&c.params, &out, &info, nullptr,
                                  stage_hook::hooked<stage_hook::none, probe_call>);
    o.it = info.it;
    o.solvetime = info.solvetime;
    o.info = info;
    o.pr = g_probe;
    o.measures_written = info.res_eq != unset;
    classify(o);
    return o;
}

// ---- Distributions.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank without interpolating: for ten values and q = 0.9, 8.1 + 0.5
    // truncates to index 8, the ninth smallest.
    const size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The shares are relative to total, which must not be zero; the callers pass the case count, which
// the option check keeps positive.
void print_flag_table(const char* title, const std::map<std::string, int>& counts, int total) {
    std::printf("\n%s (%d cases)\n", title, total);
    std::printf("  %-22s %7s %7s\n", "outcome", "count", "share");
    for (const auto& [name, n] : counts)
        std::printf("  %-22s %7d %6.2f%%\n", name.c_str(), n, 100.0 * n / total);
}

void print_iteration_histogram(const char* title, const std::vector<int>& its) {
    // Neighbouring edges a and b form the bin a+1 to b, so the first is 1-5 and the last holds 500
    // alone. Values outside 1 to 500 fall in no bin but still enter the quantiles below.
    const int edges[] = {0, 5, 10, 15, 20, 30, 50, 100, 200, 499, 500};
    std::printf("\n%s\n", title);
    for (size_t b = 0; b + 1 < sizeof edges / sizeof edges[0]; ++b) {
        const int lo = edges[b] + 1, hi = edges[b + 1];
        const long n = std::count_if(its.begin(), its.end(), [&](int v) { return v >= lo && v <= hi; });
        if (n) std::printf("  it %3d-%3d: %6ld\n", lo, hi, n);
    }
    std::vector<double> d(its.begin(), its.end());
    if (!d.empty())
        std::printf("  min %.0f  median %.0f  p90 %.0f  p99 %.0f  max %.0f\n", quantile(d, 0),
                    quantile(d, 0.5), quantile(d, 0.9), quantile(d, 0.99), quantile(d, 1));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Robustness sweep of solver_QUOLEX3 over random realistic cases"};
    int cases = 1000;
    uint64_t seed = 20261231;
    bool ipopt = true;
    bool list_failures = true;
    app.add_option("--cases", cases, "number of cases")->check(CLI::PositiveNumber);
    app.add_option("--seed", seed, "seed of the case generator");
    // The leading ! makes the flag store false, so giving --no-ipopt turns the default true off.
    app.add_flag("!--no-ipopt", ipopt, "skip the IPOPT peer");
    app.add_flag("!--no-failure-list", list_failures, "do not list the failed cases");
    int trace_index = -1;
    app.add_option("--trace-case", trace_index, "solve only this case, printing the measures of every iteration");
    int dump_index = -1;
    std::string dump_file;
    app.add_option("--dump-case", dump_index, "write the input record of this case to --dump-file and stop");
    app.add_option("--dump-file", dump_file, "file for --dump-case (raw record bytes, the fuzz input format)");
    CLI11_PARSE(app, argc, argv);
    if (trace_index >= 0) {
        const sweep_case c = make_case(seed, trace_index);
        static solver_QUOLEX3_info traced;
        // Set before the solve and aimed at the object passed to solve_case; this switches on the
        // printing in probe_call.
        g_trace_info = &traced;
        outcome o = solve_case(c, traced);
        std::printf("case #%d: %s at %s; %s\n", trace_index, flag_name(o.flag).c_str(), o.where.c_str(),
                    o.why.c_str());
        return 0;
    }
    if (dump_index >= 0) {
        const sweep_case c = make_case(seed, dump_index);
        std::FILE* f = std::fopen(dump_file.c_str(), "wb");
        // These are the bytes of the params struct as laid out in memory, so a reader needs the
        // same struct layout.
        if (!f || std::fwrite(&c.params, sizeof c.params, 1, f) != 1) {
            std::fprintf(stderr, "cannot write %s\n", dump_file.c_str());
            return 1;
        }
        std::fclose(f);
        return 0;
    }

    std::map<std::string, int> flags, classes;
    std::map<std::string, std::map<std::string, int>> by_kind;
    std::vector<int> its_optimal;
    std::vector<double> times_optimal;
    std::vector<std::pair<sweep_case, outcome>> failures;
#ifdef QUOLEX3_HAVE_IPOPT_PEER
    std::map<std::string, int> ipopt_status, cross;
    std::vector<int> ipopt_its;
    std::vector<double> gaps;  // relative objective gaps where both converged
    double worst_objective_gap = 0;
    int worst_gap_case = -1;
    int both_converged = 0;
#endif

    for (int i = 0; i < cases; ++i) {
        // Depends on the seed and i alone, so --trace-case with the same seed repeats a listed
        // case. The extra solve behind a warm guess uses the plain callback and does not reach the
        // probe.
        const sweep_case c = make_case(seed, i);
        static solver_QUOLEX3_info info;
        const outcome o = solve_case(c, info);
        if ((i + 1) % 100 == 0) std::fprintf(stderr, "%d cases\n", i + 1);
        flags[flag_name(o.flag)]++;
        char kind[64];
        // A case whose preparatory solve was not optimal has had warm reset by make_case, so it
        // counts as plain here.
        std::snprintf(kind, sizeof kind, "%s noise %g", c.warm ? "warm" : "plain", noise_levels[c.noise]);
        by_kind[kind][flag_name(o.flag)]++;
        if (o.flag == SOLVER_QUOLEX3_OPTIMAL) {
            its_optimal.push_back(o.it);
            times_optimal.push_back(o.solvetime);
        } else {
            classes[flag_name(o.flag) + " at " + o.where]++;
            // Stored by value since both objects end with this pass; the list therefore stays in
            // index order.
            failures.emplace_back(c, o);
        }
#ifdef QUOLEX3_HAVE_IPOPT_PEER
        if (ipopt) {
            const quolex3::ipopt_result r = quolex3::ipopt_solve(c.params, quolex3::ipopt_hessian::limited_memory);
            ipopt_status[r.converged ? "converged" : "status " + std::to_string(r.status)]++;
            ipopt_its.push_back(r.iterations);
            cross[std::string("ours ") + flag_name(o.flag) + (r.converged ? " / IPOPT converged" : " / IPOPT failed")]++;
            if (r.converged && o.flag == SOLVER_QUOLEX3_OPTIMAL) {
                ++both_converged;
                const double ours = o.info.pobj;
                // Relative for large objectives, absolute below 1: 50.1 against 50 gives 0.002,
                // while 0.3 against 0.2 gives 0.1.
                const double gap = std::fabs(ours - r.objective) / std::max(1.0, std::fabs(r.objective));
                // The strict comparison keeps the earliest case on a tie, and the case number
                // stays -1 if no gap is above zero.
                if (gap > worst_objective_gap) {
                    worst_objective_gap = gap;
                    worst_gap_case = i;
                }
                gaps.push_back(gap);
            }
        }
#endif
    }

    std::printf("robustness sweep: %d cases, seed %llu\n", cases, static_cast<unsigned long long>(seed));
    print_flag_table("exit flags", flags, cases);
    // Failed solves are left out here, whereas the IPOPT histogram further down includes its
    // failures.
    print_iteration_histogram("iterations of the optimal solves", its_optimal);
    if (!times_optimal.empty())
        std::printf("  solvetime of the optimal solves: median %.3g ms, p99 %.3g ms, max %.3g ms\n",
                    1e3 * quantile(times_optimal, 0.5), 1e3 * quantile(times_optimal, 0.99),
                    1e3 * quantile(times_optimal, 1));
    std::printf("\nexit flags by guess and noise size\n");
    for (const auto& [kind, counts] : by_kind) {
        int n = 0;
        for (const auto& kv : counts) n += kv.second;
        std::printf("  %-22s %4d:", kind.c_str(), n);
        for (const auto& [name, m] : counts) std::printf("  %s %d", name.c_str(), m);
        std::printf("\n");
    }
    if (!classes.empty()) print_flag_table("failure classes", classes, cases);
    if (list_failures && !failures.empty()) {
        std::printf("\nfailed cases (index, guess, noise, speed, requests, slip bound: exit, where, why)\n");
        for (const auto& [c, o] : failures)
            std::printf("  #%d %s %g v %.1f thr %.2f brk %.2f str %.3f slip %.3f: %s, %s; %s\n", c.index,
                        c.warm ? "warm" : "plain", noise_levels[c.noise], c.sc.speed, c.sc.throttle,
                        c.sc.brake, c.sc.steer, c.sc.slip_bound, flag_name(o.flag).c_str(), o.where.c_str(),
                        o.why.c_str());
    }
#ifdef QUOLEX3_HAVE_IPOPT_PEER
    if (ipopt) {
        print_flag_table("IPOPT (limited-memory Hessian) on the same cases", ipopt_status, cases);
        std::vector<int> its = ipopt_its;
        print_iteration_histogram("IPOPT iterations (all cases)", its);
        print_flag_table("ours against IPOPT", cross, cases);
        std::printf("  both converged: %d; relative objective gap |ours - IPOPT| / max(1, |IPOPT|): "
                    "median %.1e, p99 %.1e, max %.1e (case #%d), above 1e-3: %ld\n",
                    both_converged, quantile(gaps, 0.5), quantile(gaps, 0.99), worst_objective_gap,
                    worst_gap_case,
                    static_cast<long>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 1e-3; })));
    }
#else
    (void)ipopt;
    std::printf("\nIPOPT peer not built: no comparison\n");
#endif
    // Solver failures are reported in the text alone; the exit status stays 0 whatever the flags
    // were.
    return 0;
}
