// SPDX-License-Identifier: BSD-2-Clause
// Full solves: each scenario of the table from its cold guess, and a
// warm-started closed loop of 50 solves per scenario. Counters: iterations
// per solve, microseconds per solve and per iteration (from solvetime), and
// the share of model evaluation fevalstime / solvetime.
#include <benchmark/benchmark.h>

#include <vector>

#include "fixtures/scenarios.h"

namespace {

namespace sc = quolex3_scenarios;

struct totals {
    double solves = 0, iterations = 0, solvetime = 0, fevalstime = 0, failures = 0;

    void add(int flag, const solver_QUOLEX3_info& info) {
        solves += 1;
        iterations += info.it;
        solvetime += info.solvetime;
        fevalstime += info.fevalstime;
        if (flag != SOLVER_QUOLEX3_OPTIMAL) failures += 1;
    }

    void report(benchmark::State& state) const {
        state.counters["iterations"] = iterations / solves;
        state.counters["us_per_solve"] = 1e6 * solvetime / solves;
        state.counters["us_per_iteration"] = 1e6 * solvetime / iterations;
        state.counters["feval_share"] = fevalstime / solvetime;
        state.counters["not_optimal"] = failures;
    }
};

void BM_Scenario(benchmark::State& state) {
    const sc::scenario& s = sc::table[state.range(0)];
    const solver_QUOLEX3_params p = sc::make_params(s);
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    totals t;
    for (auto _ : state) {
        const int flag = solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
        benchmark::DoNotOptimize(out);
        t.add(flag, info);
    }
    state.SetLabel(s.name);
    t.report(state);
}
BENCHMARK(BM_Scenario)->DenseRange(0, static_cast<int>(sc::table_size) - 1)->Unit(benchmark::kMicrosecond);

// The closed loop's records are built once; each benchmark iteration runs
// the recorded sequence of solves again.
void BM_ClosedLoop(benchmark::State& state) {
    std::vector<solver_QUOLEX3_params> sequence;
    sc::closed_loop_sequence(50, [&](const solver_QUOLEX3_params& p) { sequence.push_back(p); });
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    totals t;
    for (auto _ : state) {
        for (const solver_QUOLEX3_params& p : sequence) {
            const int flag = solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
            benchmark::DoNotOptimize(out);
            t.add(flag, info);
        }
    }
    state.counters["solves_per_run"] = static_cast<double>(sequence.size());
    t.report(state);
}
BENCHMARK(BM_ClosedLoop)->Unit(benchmark::kMillisecond);

}  // namespace
