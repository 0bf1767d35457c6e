// SPDX-License-Identifier: BSD-2-Clause
// The command line of closed_loop, parsed in-process: the input is split at
// NUL bytes into arguments. A command line is either refused (CLI11's parse
// error) or every number it set is finite and inside its option's range,
// for the single run and for the campaign alike.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "fuzz/fuzz_support.h"
#include "options.h"
#include "solver_QUOLEX3_model.h"

using namespace quolex3_fuzz;
namespace cl = quolex3::closed_loop;

namespace {

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool all_within(const std::vector<double>& v, double lo, double hi) {
    for (const double x : v)
        if (!within(x, lo, hi)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"closed_loop"};
    std::string arg;
    for (size_t i = 0; i < size && args.size() < 24; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty()) args.push_back(arg);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());

    cl::command_line c;
    CLI::App app{"closed_loop"};
    cl::add_command_line(app, c);
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        return 0;  // refused (or help): nothing to check
    }
    check(within(c.run.mpc.timeout, 0.0, 10.0), "--timeout out of range");
    check(c.duration == -1 || within(c.duration, 0.02, 600.0), "--duration out of range");
    if (cl::campaign_requested(c.campaign)) {
        const auto& s = c.campaign.settings;
        check(all_within(s.speeds_kmh, 10.0, 200.0), "--speeds out of range");
        check(all_within(s.amplitude_scales, 0.0, 4.0), "--amplitude-scales out of range");
        check(all_within(s.slip_bounds, 0.01, 0.5), "--slip-bounds out of range");
        check(c.campaign.threads >= 1 && c.campaign.threads <= 4096, "--threads out of range");
        return 0;
    }
    const cl::simulation_settings s = cl::single_run_settings(c);
    check(within(s.driver.set_speed, 10.0 / 3.6, 200.0 / 3.6), "--speed out of range");
    check(within(s.driver.amplitude, 0.0, SOLVER_QUOLEX3_MAX_STEERING), "--amplitude out of range");
    check(within(s.duration, 0.02, 600.0), "the run's duration out of range");
    return 0;
}
