// SPDX-License-Identifier: BSD-2-Clause
// Solves per second for 1, 2, 4, ... threads up to the cores this process
// may run on (its affinity mask), each
// thread on its own workspace and records. Every thread runs the same
// recorded warm-started closed-loop sequence (50 solves per scenario of the
// table), starting at a different place in it. items_per_second is the
// total over all threads per second of wall time; the speed-up for n
// threads is its ratio to the 1-thread figure of the same run. The CPU time
// per solve of one thread (the CPU column) tells contention between the
// threads (it grows) from a lack of free cores (it stays, the wall time
// does not fall).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures/scenarios.h"
#include "fixtures/usable_cpus.h"

namespace {

namespace sc = quolex3_scenarios;

std::vector<solver_QUOLEX3_params> record_sequence() {
    std::vector<solver_QUOLEX3_params> sequence;
    sc::closed_loop_sequence(50, [&](const solver_QUOLEX3_params& p) { sequence.push_back(p); });
    return sequence;
}

const std::vector<solver_QUOLEX3_params>& sequence() {
    static const std::vector<solver_QUOLEX3_params> s = record_sequence();
    return s;
}

void BM_SolvesPerSecond(benchmark::State& state) {
    const auto& seq = sequence();
    auto ws = std::make_unique<solver_QUOLEX3_workspace>();
    solver_QUOLEX3_workspace_init(ws.get());
    auto out = std::make_unique<solver_QUOLEX3_output>();
    solver_QUOLEX3_info info{};
    size_t i = static_cast<size_t>(state.thread_index()) * 37 % seq.size();
    int64_t failures = 0;
    for (auto _ : state) {
        const int flag = solver_QUOLEX3_solve_ws(ws.get(), &seq[i], out.get(), &info, nullptr,
                                                 solver_QUOLEX3_stage_eval);
        benchmark::DoNotOptimize(out->x01[0]);
        failures += flag != SOLVER_QUOLEX3_OPTIMAL;
        i = i + 1 == seq.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["not_optimal"] = benchmark::Counter(static_cast<double>(failures));
}

int cores() { return quolex3_fixtures::usable_cpus(); }

BENCHMARK(BM_SolvesPerSecond)
    ->ThreadRange(1, cores())
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
