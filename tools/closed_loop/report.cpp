// SPDX-License-Identifier: BSD-2-Clause
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "solver_QUOLEX3.h"

namespace quolex3::closed_loop {

// Builds the text in a string stream, with snprintf only for the lines that need fixed decimals.
// The exit flags share one line, each with its count and the solver's message; the vehicle line
// comes last, from format_vehicle, so both functions print it alike.
std::string format_summary(const solve_summary& s) {
    std::ostringstream o;
    char line[256];
    o << "solves: " << s.solves << "\nexit flags:";
    for (const auto& [flag, count] : s.exitflags)
        o << "  " << flag << ": " << count << " (" << solver_QUOLEX3_exitflag_message(flag) << ")";
    o << '\n';
    // The median is a floating-point value, and %g prints it without trailing zeros: 8 stays "8"
    // and 7.5 stays "7.5".
    std::snprintf(line, sizeof line, "iterations: min %d  median %g  max %d\n", s.it_min,
                  s.it_median, s.it_max);
    o << line;
    // The times are held in seconds and shown in milliseconds: 0.00123 prints as 1.230 ms.
    std::snprintf(line, sizeof line, "solve time: median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                  1e3 * s.time_median, 1e3 * s.time_p99, 1e3 * s.time_max);
    o << line;
    // feval_share is a fraction, so 0.25 prints as 25.0 %.
    std::snprintf(line, sizeof line, "model evaluation: %.1f %% of the solve time\n",
                  100 * s.feval_share);
    o << line;
    // Left out when the count is zero, so the line appears only when a fallback happened.
    if (s.fallbacks > 0) o << "samples on the shifted previous plan: " << s.fallbacks << '\n';
    o << format_vehicle(s);
    return o.str();
}

std::string format_vehicle(const solve_summary& s) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "vehicle: peak |sideslip| %.4f rad, peak |yaw rate| %.3f rad/s, final speed "
                  "%.2f m/s\n",
                  s.peak_sideslip, s.peak_yaw_rate, s.final_speed);
    return line;
}

// Asks the shell to look the program up and discards what it prints; only the status counts. Each
// call starts a new shell, as nothing is cached.
bool gnuplot_available() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

namespace {

// Wraps s in single quotes, inside which a POSIX shell expands nothing. A single quote cannot be
// escaped there, so each one closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'. An empty s still gives one empty argument.
std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Checks the CSV paths, composes the script for the panels that what asks for, and leaves writing,
// running and checking the image to render_png, whose error text it passes on.
std::string plot_png(const std::string& csv_path, const std::string& script_path,
                     const std::string& png_path, const std::string& title,
                     const trajectory_plot& what) {
    if (!is_absolute(csv_path)) return "not an absolute path: " + csv_path;
    const bool compare = !what.open_loop_csv.empty();
    if (compare && !is_absolute(what.open_loop_csv))
        return "not an absolute path: " + what.open_loop_csv;
    // Must match the number of panels plotted below: steering, throttle, yaw rate, sideslip and
    // speed, plus solve time when the controller ran. It sets both the layout and the height, 1400
    // pixels for 5 panels and 1680 for 6.
    const int panels = what.open_loop ? 5 : 6;
    // Under the controller's run, the open-loop run of the same manoeuvre
    // (it applies the driver's requests) in orange.
    const auto over = [&](int column) {
        // Starts with a comma and a line continuation because it extends the plot command before
        // it; when nothing is compared it is empty and that command ends there.
        return compare ? std::string(", \\\n     o using 1:") + std::to_string(column) +
                             " with lines lw 2 lc rgb '#ff7f0e' title 'open loop'"
                       : std::string();
    };
    // Without a title here, the curve takes its name from the CSV's header row, through the
    // autotitle setting.
    const char* controlled = what.open_loop ? "" : " title 'with the controller'";
    // The paths and the title reach gnuplot as arguments (ARG1 ...), never as
    // script text: a newline in a folder name cannot start a command there.
    std::ostringstream g;
    g << "# The plot of closed_loop; run again from its folder with\n"
      << "#   gnuplot -c " << std::filesystem::path(script_path).filename().string()
      << " [PNG [CSV [TITLE" << (compare ? " [OPEN-LOOP CSV]" : "") << "]]]\n"
      << "png = ARGC >= 1 ? ARG1 : 'closed_loop.png'\n"
      << "f = ARGC >= 2 ? ARG2 : 'trajectory.csv'\n"
      << "heading = ARGC >= 3 ? ARG3 : 'closed loop'\n"
      << (compare ? "o = ARGC >= 4 ? ARG4 : 'trajectory_open_loop.csv'\n" : "")
      << "set terminal pngcairo size 1000," << 280 * panels << " font 'Sans,10'\n"
      << "set output png\n"
      << "set datafile separator ','\n"
      << "set key autotitle columnhead\n"
      << "set grid\n"
      << "set xlabel 'time (s)'\n"
      << "set key top right\n"
      << "set lmargin 12\n"
      << "set multiplot layout " << panels << ",1 title heading noenhanced\n"
      << "set ylabel 'steering (rad)'\n"
      << "plot f using 1:4 with lines lw 2 dt 2 lc rgb '#888888' title 'requested'"
      << (what.open_loop ? "" : ", \\\n     f using 1:7 with lines lw 2 lc rgb '#1f77b4' title 'applied'")
      << "\n"
      // Every manoeuvre holds its speed with the throttle; brake-in-turn brakes too.
      << "set ylabel '" << (what.brake ? "throttle, brake" : "throttle") << " (0 to 1)'\n"
      << "set yrange [-0.05:1.05]\n"
      << "plot f using 1:2 with lines lw 2 dt 2 lc rgb '#888888' title 'throttle requested'";
    if (!what.open_loop)
        g << ", \\\n     f using 1:5 with lines lw 2 lc rgb '#1f77b4' title 'throttle applied'";
    if (what.brake) {
        g << ", \\\n     f using 1:3 with lines lw 2 dt 2 lc rgb '#8c564b' title 'brake requested'";
        if (!what.open_loop)
            g << ", \\\n     f using 1:6 with lines lw 2 lc rgb '#d62728' title 'brake applied'";
    }
    // Settings persist between the panels of a multiplot: without this reset the fixed throttle
    // range would also clip yaw rate, sideslip and speed.
    g << "\nset autoscale y\n"
      << "set ylabel 'yaw rate (rad/s)'\n"
      << "plot f using 1:13 with lines lw 2 lc rgb '#d62728'" << controlled << over(13) << "\n"
      << "set ylabel 'sideslip (rad)'\n"
      << "plot f using 1:11 with lines lw 2 lc rgb '#2ca02c'" << controlled << over(11) << "\n"
      << "set ylabel 'speed (m/s)'\n"
      << "plot f using 1:12 with lines lw 2 lc rgb '#9467bd'" << controlled << over(12) << "\n";
    // Column 16 is scaled from seconds to milliseconds. In the second curve 1/0 is undefined, so
    // gnuplot skips that point: a sample gets a dot on its impulse only where column 14 differs
    // from 1.
    if (!what.open_loop)
        g << "set ylabel 'solve time (ms)'\n"
          << "plot f using 1:($16*1e3) with impulses lc rgb '#1f77b4' title 'solve time', \\\n"
          << "     f using 1:($14 != 1 ? $16*1e3 : 1/0) with points pt 7 ps 1.2 lc rgb '#d62728' "
             "title 'exit flag not 1'\n";
    g << "unset multiplot\n";
    // The order is fixed by the script's header: render_png puts the image first as ARG1, so these
    // become ARG2, ARG3 and, when comparing, ARG4.
    std::vector<std::string> args = {csv_path, title};
    if (compare) args.push_back(what.open_loop_csv);
    return render_png(script_path, g.str(), png_path, args);
}

std::string render_png(const std::string& script_path, const std::string& script,
                       const std::string& png_path, const std::vector<std::string>& args) {
    if (!is_absolute(png_path)) return "not an absolute path: " + png_path;
    // The script is left in place whatever happens next, so it can be run again by hand.
    if (auto e = write_file(script_path, script); !e.empty()) return e;
    // gnuplot would write through a symbolic link planted at the image's
    // name: the link goes, and gnuplot makes a new file.
    std::error_code ec;
    // symlink_status looks at the link itself, not its target, and remove deletes only the link.
    // With ec passed, neither call throws, and a name that does not exist yet is simply not a
    // link.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(png_path, ec)))
        std::filesystem::remove(png_path, ec);
    std::string cmd = "gnuplot -c " + shell_quoted(script_path) + " " + shell_quoted(png_path);
    for (const auto& a : args) cmd += " " + shell_quoted(a);
    const int status = std::system(cmd.c_str());
    // This is the raw value from std::system, not the plain exit code: on Linux an exit code of 1
    // shows as status 256.
    if (status != 0) {
        std::remove(png_path.c_str());
        return "gnuplot failed on " + script_path + " (status " + std::to_string(status) + ")";
    }
    // gnuplot can exit 0 without a usable image (a full disk): check the signature.
    char head[8] = {};
    std::FILE* f = std::fopen(png_path.c_str(), "rb");
    // The order of the tests matters: a file that did not open or holds fewer than 8 bytes ends
    // the expression early and counts as no PNG.
    const bool png = f && std::fread(head, 1, sizeof head, f) == sizeof head &&
                     std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    if (f) std::fclose(f);
    if (png) return {};
    std::remove(png_path.c_str());
    return "cannot write " + png_path + ": gnuplot produced no PNG image";
}

}  // namespace quolex3::closed_loop
