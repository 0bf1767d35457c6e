// SPDX-License-Identifier: BSD-2-Clause
// What the closed_loop program reports: the summary lines and the plot
// (through gnuplot).
#pragma once

#include <string>

#include "quolex3_closed_loop.h"

namespace quolex3::closed_loop {

std::string format_summary(const solve_summary& s);
// The vehicle line of the summary alone.
std::string format_vehicle(const solve_summary& s);

bool gnuplot_available();
// Writes the gnuplot script next to the PNG and runs it. Returns empty when
// png_path then holds a PNG, else what failed (the script, gnuplot, or the
// image); a partial image is removed.
std::string plot_png(const std::string& csv_path, const std::string& script_path,
                     const std::string& png_path, const std::string& title);
// Writes the gnuplot script and runs it, with the same checks and result.
std::string render_png(const std::string& script_path, const std::string& script,
                       const std::string& png_path);

}  // namespace quolex3::closed_loop
