// SPDX-License-Identifier: BSD-2-Clause
// One Newton system of the solver at its real sizes: assembly, stage-wise
// elimination and both sweeps, beside a dense LDL^T factorisation and solve
// of the same 218 x 218 matrix. Prints the ratio of the two at the end.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <map>
#include <string>

#include "fixtures/newton_system.h"

namespace {

using namespace quolex3;
using namespace quolex3::testing;

kkt_system kkt;  // static, as in the solver's workspace

// Random values inside the model's Jacobian patterns.
std::unique_ptr<stage_data> realistic_data() {
    auto d = random_stage_data(1);
    apply_model_patterns(*d);
    return d;
}

// The marks of the scan of an evaluation (once per evaluation, not counted).
pattern_flags scanned(const stage_data& d) {
    pattern_flags flags;
    scan_jacobians(d.C, d.G, flags);
    return flags;
}

void stagewise(benchmark::State& state) {
    const auto d = realistic_data();
    const pattern_flags flags = scanned(*d);
    std::array<double, n_var> dz;
    std::array<double, n_dyn> dnu;
    for (auto _ : state) {
        solver_assemble(kkt, *d, flags);
        const bool ok = kkt_factor(kkt, d->C, d->delta_p, d->delta_d);
        kkt_forward(kkt, d->g, d->c);
        kkt_backward(kkt, dz, dnu);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(dz.data());
        benchmark::DoNotOptimize(dnu.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(stagewise);

// Only the factorisation, to show where the time goes.
void stagewise_factor_only(benchmark::State& state) {
    const auto d = realistic_data();
    solver_assemble(kkt, *d, scanned(*d));
    for (auto _ : state) {
        const bool ok = kkt_factor(kkt, d->C, d->delta_p, d->delta_d);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(stagewise_factor_only);

void stagewise_sweeps_only(benchmark::State& state) {
    const auto d = realistic_data();
    std::array<double, n_var> dz;
    std::array<double, n_dyn> dnu;
    solver_assemble(kkt, *d, scanned(*d));
    kkt_factor(kkt, d->C, d->delta_p, d->delta_d);
    for (auto _ : state) {
        kkt_forward(kkt, d->g, d->c);
        kkt_backward(kkt, dz, dnu);
        benchmark::DoNotOptimize(dz.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(stagewise_sweeps_only);

void stagewise_assemble_only(benchmark::State& state) {
    const auto d = realistic_data();
    const pattern_flags flags = scanned(*d);
    for (auto _ : state) {
        solver_assemble(kkt, *d, flags);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(stagewise_assemble_only);

void dense_ldlt(benchmark::State& state) {
    const auto d = realistic_data();
    const Eigen::MatrixXd K = dense_newton_matrix(*d);
    const Eigen::VectorXd b = dense_rhs(*d);
    Eigen::LDLT<Eigen::MatrixXd> ldlt(n_kkt);
    Eigen::VectorXd x(n_kkt);
    for (auto _ : state) {
        ldlt.compute(K);
        x = ldlt.solve(b);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(dense_ldlt);

// Console output plus the time per iteration of every run, for the ratio.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns_per_iteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ns_per_iteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto s = reporter.ns_per_iteration.find("stagewise");
    const auto e = reporter.ns_per_iteration.find("dense_ldlt");
    if (s != reporter.ns_per_iteration.end() && e != reporter.ns_per_iteration.end()) {
        std::printf("dense LDL^T / stage-wise: %.1f\n", e->second / s->second);
    }
    benchmark::Shutdown();
    return 0;
}
