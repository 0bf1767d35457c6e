// SPDX-License-Identifier: BSD-2-Clause
// What every closed-loop run reports: the summary of its solves and the
// trajectory as CSV.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "simulation.h"

namespace quolex3::closed_loop {

struct solve_summary {
    int solves = 0;
    std::map<int, int> exitflags;  // flag -> count
    int it_min = 0, it_max = 0;
    double it_median = 0;
    double time_median = 0, time_p99 = 0, time_max = 0;  // s
    double feval_share = 0;        // sum fevalstime / sum solvetime
    int fallbacks = 0;
    double peak_sideslip = 0, peak_yaw_rate = 0;  // largest |z[14]|, |z[16]|; NaN if any is
    double final_speed = 0;
};

// Median of the sorted values (mean of the two middle ones for an even count).
double median_of_sorted(const std::vector<double>& v);
// Nearest-rank percentile q (0 < q <= 1) of the sorted values.
double percentile_of_sorted(const std::vector<double>& v, double q);

solve_summary summarise(const std::vector<sample_row>& rows);
// Writes text to path, every write checked through the close. Returns the
// reason of a failure ("cannot write PATH: No space left on device"), empty
// on success. A symbolic link at path is not followed: refused.
std::string write_file(const std::string& path, const std::string& text);

// The rows as CSV with a header line.
std::string csv_text(const std::vector<sample_row>& rows);
// write_file of csv_text: empty on success, else the reason.
std::string write_csv(const std::string& path, const std::vector<sample_row>& rows);

}  // namespace quolex3::closed_loop
