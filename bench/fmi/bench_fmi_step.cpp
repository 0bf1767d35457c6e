// SPDX-License-Identifier: BSD-2-Clause
// Cost of the controller FMU's step beyond its solve (goal: 2 us at most):
// one sample as an importer takes it (set the nine inputs, fmi3DoStep over
// 20 ms, get the applied inputs, the solve's figures and the 60-element
// predicted horizon), over the 300 samples of the sine-with-dwell closed
// loop.
//   controller_step/overhead    the step's wall time minus the solve's own
//                               solvetime (entry to exit of the C solve), per
//                               sample: the counter overhead_us
//   mpc_control/overhead        the same for the closed loop's own controller
//                               call (shift the plan, fill the records, solve,
//                               check and clamp): what the FMU adds is the
//                               difference of the two
//   controller_step/no_solve    the FMU's step with the solve replaced by its
//                               recorded result: the interface alone (step_s)
//   build/release/bench/fmi/bench_fmi_step
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "entry.h"
#include "instance.h"
#include "quolex3_closed_loop.h"

namespace {

namespace cl = quolex3::closed_loop;
namespace q = quolex3::fmi;

const std::vector<cl::sample_row>& rows() {
    static const std::vector<cl::sample_row> r = [] {
        cl::simulation_settings s;
        s.driver.set_speed = 80.0 / 3.6;
        s.duration = 6.0;
        return cl::run_closed_loop(s);
    }();
    return r;
}

struct controller {
    fmi3Instance c;
    fmi3FMUState start = nullptr;
    controller() {
        c = q::instantiate3(q::controller_model, "bench", q::make_token(q::controller_model).text,
                            false, false, nullptr, nullptr);
        fmi3EnterInitializationMode(c, false, 0, 0, false, 0);
        fmi3ExitInitializationMode(c);
        fmi3GetFMUState(c, &start);
    }
    ~controller() {
        fmi3FreeFMUState(c, &start);
        fmi3FreeInstance(c);
    }
    // One sample; returns the solve's own time.
    double sample(int k) {
        const cl::sample_row& r = rows()[k];
        static const fmi3ValueReference in_vrs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        static const fmi3ValueReference real_outputs[] = {20, 21, 22, 25, 27};
        static const fmi3ValueReference int_outputs[] = {23, 24};
        static const fmi3ValueReference predicted[] = {30};
        const double in[9] = {r.state[0],         r.state[1],      r.state[2],
                              r.state[3],         r.state[4],      r.state[5],
                              r.request.throttle, r.request.brake, r.request.steering};
        fmi3SetFloat64(c, in_vrs, 9, in, 9);
        bool event, terminate, early;
        double last, out[5], plan[60];
        fmi3Int32 flags[2];
        fmi3DoStep(c, k * cl::sample_time, cl::sample_time, true, &event, &terminate, &early,
                   &last);
        fmi3GetFloat64(c, real_outputs, 5, out, 5);
        fmi3GetInt32(c, int_outputs, 2, flags, 2);
        fmi3GetFloat64(c, predicted, 1, plan, 60);
        benchmark::DoNotOptimize(plan);
        return out[3];
    }
};

void overhead(benchmark::State& state) {
    controller f;
    const int n = static_cast<int>(rows().size());
    double overhead_s = 0;
    long samples = 0;
    for (auto _ : state) {
        fmi3SetFMUState(f.c, f.start);
        for (int k = 0; k < n; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            const double solve = f.sample(k);
            const auto t1 = std::chrono::steady_clock::now();
            overhead_s += std::chrono::duration<double>(t1 - t0).count() - solve;
            ++samples;
        }
    }
    state.counters["overhead_us"] = 1e6 * overhead_s / static_cast<double>(samples);
}
BENCHMARK(overhead)->Name("controller_step/overhead")->Unit(benchmark::kMillisecond);

void mpc_overhead(benchmark::State& state) {
    solver_QUOLEX3_workspace ws;
    solver_QUOLEX3_workspace_init(&ws);
    const int n = static_cast<int>(rows().size());
    double overhead_s = 0;
    long samples = 0;
    for (auto _ : state) {
        cl::mpc_controller c;
        c.workspace = &ws;
        for (int k = 0; k < n; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            const cl::mpc_step step = cl::mpc_control(c, rows()[k].state, rows()[k].request, {});
            const auto t1 = std::chrono::steady_clock::now();
            overhead_s += std::chrono::duration<double>(t1 - t0).count() - step.solvetime;
            ++samples;
        }
    }
    state.counters["overhead_us"] = 1e6 * overhead_s / static_cast<double>(samples);
}
BENCHMARK(mpc_overhead)->Name("mpc_control/overhead")->Unit(benchmark::kMillisecond);

// The recorded result of each sample's solve, without solving.
cl::mpc_step recorded(cl::mpc_controller& c, const cl::plant_state&, const cl::driver_request&,
                      const cl::mpc_settings&) {
    static int k = 0;
    const cl::sample_row& r = rows()[k++ % rows().size()];
    c.params = r.params;
    c.has_plan = true;
    return r.step;
}

void no_solve(benchmark::State& state) {
    controller f;
    static_cast<q::instance*>(f.c)->solve = recorded;
    const int n = static_cast<int>(rows().size());
    for (auto _ : state) {
        fmi3SetFMUState(f.c, f.start);
        for (int k = 0; k < n; ++k) f.sample(k);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["step_s"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(no_solve)->Name("controller_step/no_solve")->Unit(benchmark::kMicrosecond);

}  // namespace
