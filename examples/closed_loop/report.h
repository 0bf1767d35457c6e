// What the demo reports: the summary of the solves, the trajectory as CSV
// and the plot (through gnuplot).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "simulation.h"

namespace quolex3::demo {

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
std::string format_summary(const solve_summary& s);
// The vehicle line of the summary alone.
std::string format_vehicle(const solve_summary& s);

// Writes text to path, every write checked through the close. Returns the
// reason of a failure ("cannot write PATH: No space left on device"), empty
// on success.
std::string write_file(const std::string& path, const std::string& text);

// The rows as CSV with a header line.
std::string csv_text(const std::vector<sample_row>& rows);
// write_file of csv_text: empty on success, else the reason.
std::string write_csv(const std::string& path, const std::vector<sample_row>& rows);

bool gnuplot_available();
// Writes the gnuplot script next to the PNG and runs it. Returns empty when
// png_path then holds a PNG, else what failed (the script, gnuplot, or the
// image); a partial image is removed.
std::string plot_png(const std::string& csv_path, const std::string& script_path,
                     const std::string& png_path, const std::string& title);
// Writes the gnuplot script and runs it, with the same checks and result.
std::string render_png(const std::string& script_path, const std::string& script,
                       const std::string& png_path);

}  // namespace quolex3::demo
