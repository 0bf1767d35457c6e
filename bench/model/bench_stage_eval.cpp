// SPDX-License-Identifier: BSD-2-Clause
// Time of one evaluation of all ten stages through the stage callback, the
// way the solver calls it after an update of the iterate; and of each stage
// function alone.
#include <benchmark/benchmark.h>

#include <array>

#include "model/model.h"
#include "solver_QUOLEX3.h"
#include "fixtures/vehicle_points.h"

namespace {

// A horizon of realistic stage vectors and parameters, and the dense buffers.
struct horizon {
    std::array<std::array<double, 17>, 10> z;
    std::array<std::array<double, 5>, 10> p;
    std::array<std::array<double, 17>, 10> gradient{};
    // Nine entries against ten elsewhere, because the last stage has no dynamics. The Jacobian
    // buffers are dense: 102 is 6 by 17 and 272 is 16 by 17.
    std::array<std::array<double, 6>, 9> phi{};
    std::array<std::array<double, 102>, 9> phi_jacobian{};
    std::array<std::array<double, 16>, 10> h{};
    std::array<std::array<double, 272>, 10> h_jacobian{};
    double pobj = 0;

    horizon() {
        const auto& cases = quolex3_test::vehicle_cases();
        // The index wraps round, so a list of fewer than ten cases still fills the horizon by
        // repeating its points.
        for (int k = 0; k < 10; ++k) {
            z[k] = quolex3_test::stage_vector(cases[k % cases.size()]);
            p[k] = cases[k % cases.size()].p;
        }
    }

    void evaluate_all() {
        // One pobj is handed to all ten calls, so it is cleared here to give each sweep the same
        // starting value.
        pobj = 0;
        for (int k = 0; k < 10; ++k) {
            // Stage 9 gets null for both dynamics outputs; phi[9] would lie past the end of the
            // nine-entry arrays.
            const bool dyn = k < 9;
            solver_QUOLEX3_stage_eval(z[k].data(), nullptr, nullptr, p[k].data(), &pobj,
                                      gradient[k].data(), dyn ? phi[k].data() : nullptr,
                                      dyn ? phi_jacobian[k].data() : nullptr, h[k].data(),
                                      h_jacobian[k].data(), nullptr, k, 0, 0);
        }
    }
};

void BM_AllStagesThroughCallback(benchmark::State& state) {
    horizon hz;
    for (auto _ : state) {
        // Exposes the address of the inputs, so that together with ClobberMemory the compiler must
        // assume they changed and cannot move the evaluation out of the loop.
        benchmark::DoNotOptimize(hz.z.data());
        hz.evaluate_all();
        benchmark::DoNotOptimize(hz.pobj);
        benchmark::ClobberMemory();
    }
    // Ten items per iteration make the reported rate one of stages, not of whole horizons.
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_AllStagesThroughCallback);

// NV and ND size the value and derivative buffers and must cover all that F writes. F is a
// template argument, so the call target is fixed at compile time.
template <int (*F)(const double* const*, double* const*), int NV, int ND>
void BM_StageFunction(benchmark::State& state) {
    const auto& c = quolex3_test::vehicle_cases()[3];
    auto z = quolex3_test::stage_vector(c);
    std::array<double, NV> value;
    std::array<double, ND> deriv;
    const double* in[4] = {z.data(), c.p.data(), nullptr, nullptr};
    double* out[2] = {value.data(), deriv.data()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(z.data());
        F(in, out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_StageFunction, quolex3::stage_cost, 1, 10)->Name("BM_StageCost");
// The derivative buffer has 29 entries here, and 56 for the inequalities, against 102 and 272 in
// the dense buffers of the callback.
BENCHMARK_TEMPLATE(BM_StageFunction, quolex3::stage_dynamics, 6, 29)->Name("BM_StageDynamics");
BENCHMARK_TEMPLATE(BM_StageFunction, quolex3::stage_inequalities, 16, 56)
    ->Name("BM_StageInequalities");

}  // namespace
