// SPDX-License-Identifier: BSD-2-Clause
// The command line of closed_loop: the single run's options and the
// campaign's, parsed into one record. Kept apart from main() so that a test
// or a fuzz target can parse a command line in-process.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "campaign_cli.h"
#include "quolex3_closed_loop.h"

namespace quolex3::closed_loop {

struct command_line {
    simulation_settings run;            // timeout and open_loop set by the options
    std::string manoeuvre = "sine-with-dwell";
    double speed_kmh = 80.0;
    double amplitude = -1;              // < 0: the manoeuvre's default
    double duration = -1;               // < 0: the manoeuvre and 3 s after it
    std::string out = "out/closed_loop";
    bool quiet = false, no_plot = false;
    bool compare_open_loop = false;     // the open-loop run drawn over the controlled one
    int plot_run = -1;                  // >= 0: re-run and plot that run of a campaign CSV
    std::string from;                   // the campaign CSV of --plot-run; empty: <out>/campaign.csv
    campaign_options campaign;
};

// Adds every option of closed_loop to app, bound to c.
void add_command_line(CLI::App& app, command_line& c);

// The settings of the single run that the parsed c asks for.
simulation_settings single_run_settings(const command_line& c);

}  // namespace quolex3::closed_loop
