// SPDX-License-Identifier: BSD-2-Clause
// budget: how far solvetime overshoots solver_timeout when the machine is
// busy. Spawns busy-loop child processes (default: one per CPU this process
// may run on),
// solves many sweep cases at each budget between 50 us and 5 ms, first on
// the idle machine and then under load, and prints the distribution of
// solvetime - solver_timeout and the exit-flag counts. The children are
// killed at the end (and die with this process if it is killed).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <CLI/CLI.hpp>

#include "fixtures/sweep_cases.h"
#include "fixtures/usable_cpus.h"
#include "solver_QUOLEX3.h"

namespace {

using namespace quolex3_robustness;

std::vector<pid_t> spawn_load(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stop_load(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void run_budget(const std::vector<sweep_case>& cases, double timeout, int solves, const char* load) {
    static solver_QUOLEX3_output out;
    static solver_QUOLEX3_info info;
    std::vector<double> overrun;
    std::map<int, int> flags;
    for (int i = 0; i < solves; ++i) {
        solver_QUOLEX3_params p = cases[static_cast<size_t>(i) % cases.size()].params;
        p.solver_timeout = timeout;
        info = solver_QUOLEX3_info{};
        const int flag = solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
        flags[flag]++;
        // -5 and -6 at the initial point leave solvetime unwritten.
        if (flag != SOLVER_QUOLEX3_KKT_FAILURE && !(flag == SOLVER_QUOLEX3_INVALID_NUMBER && info.it == 0))
            overrun.push_back(info.solvetime - timeout);
    }
    const long over = std::count_if(overrun.begin(), overrun.end(), [](double d) { return d > 0; });
    std::printf("%-5s %8.0f | %8.1f %8.1f %8.1f %8.1f %8.1f | %5.1f%% |", load, timeout * 1e6,
                1e6 * quantile(overrun, 0), 1e6 * quantile(overrun, 0.5), 1e6 * quantile(overrun, 0.9),
                1e6 * quantile(overrun, 0.99), 1e6 * quantile(overrun, 1),
                overrun.empty() ? 0.0 : 100.0 * static_cast<double>(over) / static_cast<double>(overrun.size()));
    for (const auto& [flag, n] : flags) std::printf(" [%d]=%d", flag, n);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"solvetime - solver_timeout of solver_QUOLEX3 on an idle and a loaded machine"};
    int solves = 2000;
    int n_cases = 200;
    int procs = quolex3_fixtures::usable_cpus();
    uint64_t seed = 20261231;
    std::vector<double> budgets = {50e-6, 100e-6, 250e-6, 500e-6, 1e-3, 2e-3, 5e-3};
    app.add_option("--solves", solves, "solves per budget")->check(CLI::PositiveNumber);
    app.add_option("--cases", n_cases, "distinct sweep cases cycled through")->check(CLI::PositiveNumber);
    app.add_option("--load", procs, "busy-loop processes (0: idle only); default one per usable CPU")
        ->capture_default_str();
    app.add_option("--seed", seed, "seed of the case generator");
    app.add_option("--budgets", budgets, "budgets in seconds");
    CLI11_PARSE(app, argc, argv);

    std::vector<sweep_case> cases;
    for (int i = 0; i < n_cases; ++i) cases.push_back(make_case(seed, i));

    std::printf("solvetime - solver_timeout in us over %d solves per budget (%d cases; load: %d busy processes on %d usable CPUs)\n",
                solves, n_cases, procs, quolex3_fixtures::usable_cpus());
    std::printf("%-5s %8s | %8s %8s %8s %8s %8s | %6s | exit flags\n", "load", "budget", "min", "median",
                "p90", "p99", "max", "over");
    for (double b : budgets) run_budget(cases, b, solves, "idle");
    if (procs > 0) {
        const std::vector<pid_t> load = spawn_load(procs);
        usleep(200000);  // let the children get going
        for (double b : budgets) run_budget(cases, b, solves, "load");
        stop_load(load);
    }
    return 0;
}
