// SPDX-License-Identifier: BSD-2-Clause
// The campaign's command-line options of closed_loop: --campaign with its
// grid or random draw, --threads, --shard, and --merge of shard CSVs.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "quolex3_closed_loop.h"

namespace quolex3::closed_loop {

struct campaign_options {
    bool campaign = false;
    std::vector<std::string> merge;  // shard CSVs to merge
    campaign_settings settings;
    std::vector<std::string> manoeuvres;
    std::string shard = "1/1";
    int threads = 1;
    bool resume = false;             // keep the runs already in --out
    bool force = false;              // run a campaign above max_campaign_runs
};

// Runs (with the controller and in open loop) above which a campaign needs
// --force: hours of computing, and the cases alone may not fit in memory.
constexpr int max_campaign_runs = 100000;

// Adds the options to the app; call after the single-run options, which the
// campaign refuses.
void add_campaign_options(CLI::App& app, campaign_options& o);

// True when the parsed command line asks for a campaign or a merge.
bool campaign_requested(const campaign_options& o);

// Runs the campaign or the merge into `out`; returns the exit status.
int run_campaign_command(campaign_options& o, double duration, double timeout,
                         const std::string& out, bool quiet, bool no_plot);

}  // namespace quolex3::closed_loop
