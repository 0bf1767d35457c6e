// SPDX-License-Identifier: BSD-2-Clause
// What the closed_loop program reports: the summary lines and the plot
// (through gnuplot).
#pragma once

#include <string>
#include <vector>

#include "quolex3_closed_loop.h"

namespace quolex3::closed_loop {

std::string format_summary(const solve_summary& s);
// The vehicle line of the summary alone.
std::string format_vehicle(const solve_summary& s);

bool gnuplot_available();
// True for a path that starts at the root. gnuplot reads a file name that
// starts with '<' or '|' as a command: only absolute paths go to it.
bool is_absolute(const std::string& path);
// What the plot of a run shows besides steering, throttle, yaw rate,
// sideslip and speed.
struct trajectory_plot {
    bool open_loop = false;     // a run without the controller: no solver panel
    bool brake = false;         // the manoeuvre brakes: brake beside the throttle
    std::string open_loop_csv;  // absolute; non-empty: that open-loop run drawn over this one
};

// Writes the gnuplot script next to the PNG and runs it. Returns empty when
// png_path then holds a PNG, else what failed (the script, gnuplot, or the
// image); a partial image is removed.
std::string plot_png(const std::string& csv_path, const std::string& script_path,
                     const std::string& png_path, const std::string& title,
                     const trajectory_plot& what = {});
// Writes the gnuplot script and runs it as gnuplot -c SCRIPT PNG ARGS...,
// with the same checks and result. The script reads the image's path as
// ARG1 and args as ARG2 ...: no path or title is ever part of its text.
// png_path must be absolute.
std::string render_png(const std::string& script_path, const std::string& script,
                       const std::string& png_path, const std::vector<std::string>& args);

}  // namespace quolex3::closed_loop
