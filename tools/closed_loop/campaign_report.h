// SPDX-License-Identifier: BSD-2-Clause
// The campaign summary table and picture.
#pragma once

#include <string>
#include <vector>

#include "quolex3_closed_loop.h"

namespace quolex3::closed_loop {

// The table per manoeuvre and controller: runs, exit flags, iterations,
// worst p99 solve time, worst vehicle figures and the criteria.
std::string format_campaign_summary(const std::vector<run_result>& results);

// Peak sideslip of manoeuvre m's runs at the given slip bound over speed and
// amplitude, open loop beside the controller (and for sine-with-dwell the
// yaw rate ratio 1.0 s after the steer), through gnuplot. The colour scales
// reach the largest and smallest values of `results` (the CSV's runs), so
// no point is clipped. Empty when png_path holds the picture, else what
// failed.
std::string plot_campaign(const std::string& csv_path, const std::string& script_path,
                          const std::string& png_path, const std::string& title, manoeuvre m,
                          double slip_bound, const std::vector<run_result>& results);

}  // namespace quolex3::closed_loop
