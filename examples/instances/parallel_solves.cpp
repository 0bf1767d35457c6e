// SPDX-License-Identifier: BSD-2-Clause
// Many solves spread over all cores: one workspace and one set of records per
// worker thread. The results are those of the same solves one after the
// other, whatever the number of threads.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "solver_QUOLEX3.h"
#include "solver_QUOLEX3_model.h"

namespace {

// A problem of the batch: straight running at speed v with a steering request.
solver_QUOLEX3_params problem(int n) {
    const double v = 10.0 + 0.25 * (n % 80), steer = 0.002 * (n % 50) - 0.05;
    solver_QUOLEX3_params p{};
    const double xinit[6] = {0.0, v / SOLVER_QUOLEX3_WHEEL_RADIUS,
                            v / SOLVER_QUOLEX3_WHEEL_RADIUS, 0.0, v, 0.0};
    const double q[5] = {0.2, 0.0, steer, 600.0, 0.1};
    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k) {
        double* z = p.x0 + SOLVER_QUOLEX3_STAGE_SIZE * k;
        for (int i = 0; i < 8; ++i) z[i] = 0.01;
        for (int i = 0; i < 3; ++i) z[8 + i] = q[i];
        for (int i = 0; i < 6; ++i) z[11 + i] = xinit[i];
        for (int i = 0; i < 5; ++i) p.all_parameters[5 * k + i] = q[i];
    }
    for (int i = 0; i < 6; ++i) p.xinit[i] = xinit[i];
    return p;
}

}  // namespace

int main() {
    const int solves = 400;
    const unsigned threads = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 2;
    std::vector<int> flags(solves);
    std::vector<solver_QUOLEX3_output> outputs(solves);
    std::atomic<int> next{0};

    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // The workspace (about 200 KB) on the heap; value-initialised = idle.
            auto ws = std::make_unique<solver_QUOLEX3_workspace>();
            solver_QUOLEX3_info info{};
            for (int n = next++; n < solves; n = next++) {
                const solver_QUOLEX3_params p = problem(n);
                flags[n] = solver_QUOLEX3_solve_ws(ws.get(), &p, &outputs[n], &info, nullptr,
                                                   solver_QUOLEX3_stage_eval);
            }
        });
    }
    for (auto& th : pool) th.join();

    int optimal = 0;
    for (int f : flags) optimal += f == SOLVER_QUOLEX3_OPTIMAL;
    std::printf("%d solves on %u threads: %d optimal\n", solves, threads, optimal);
    return optimal == solves ? 0 : 1;
}
