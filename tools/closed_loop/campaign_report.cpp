// SPDX-License-Identifier: BSD-2-Clause
#include "campaign_report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "report.h"
#include "solver_QUOLEX3.h"

namespace quolex3::closed_loop {

namespace {

// Reduces the results of a campaign to a text table and to a gnuplot picture. For the table, each
// run is folded into the group of its manoeuvre and controller, and the finished groups are then
// read for the rows, the exit flag texts, the worst runs and the fallback count. For the picture,
// the results in memory only set the colour ranges, while gnuplot reads the points from the CSV,
// so both must hold the same runs. The quiet NaN below marks an extreme that has no value yet.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// --- summary -----------------------------------------------------------------

namespace {

// Running totals of one manoeuvre under one controller setting. A fresh object is a valid empty
// group, so the map can create it on first use and add() needs no set-up.
struct group_summary {
    int runs = 0, solves = 0, fallbacks = 0, it_max = 0;
    // Weighted by solves so that a long run counts for more than a short one: 100 solves at mean
    // 10 and 300 at mean 20 give 7000 / 400 = 17.5, not 15.
    double iterations = 0;                    // sum over runs of it_mean * solves
    std::map<int, int> exitflags;
    double worst_p99 = 0, peak_sideslip = 0, peak_yaw_rate = 0;
    int criteria_runs = 0, yaw_failed = 0, displacement_short = 0;
    // NaN rather than 0 as the start, because a ratio can be negative and a least displacement
    // starting at 0 would hide every positive one.
    double worst_ratio_1000 = -nan, worst_ratio_1750 = -nan, least_displacement = nan;
    // Points into the caller's results, so it is valid only as long as that vector is neither
    // changed nor destroyed.
    const run_result* worst_run = nullptr;    // largest yaw ratio at 1.0 s
};

// max/min that keep the first non-NaN value.
double larger(double a, double b) { return std::isnan(a) || b > a ? b : a; }
// Comparisons with NaN are false, so a NaN b leaves a number a in place. The result is NaN only
// when both are.
double smaller(double a, double b) { return std::isnan(a) || b < a ? b : a; }

// Folds one run into its group. The address of r may be kept in worst_run, so r must be an element
// that outlives the group and not a temporary.
void add(group_summary& g, const run_result& r) {
    g.runs += 1;
    g.solves += r.solves;
    g.fallbacks += r.fallbacks;
    g.it_max = std::max(g.it_max, r.it_max);
    g.iterations += r.it_mean * r.solves;
    for (const auto& [flag, count] : r.exitflags) g.exitflags[flag] += count;
    // std::max returns its first argument when the second is NaN, so a NaN figure leaves the
    // maximum unchanged here and in the two peaks below.
    g.worst_p99 = std::max(g.worst_p99, r.time_p99);
    g.peak_sideslip = std::max(g.peak_sideslip, r.peak_sideslip);
    g.peak_yaw_rate = std::max(g.peak_yaw_rate, r.peak_yaw_rate);
    // Runs without criteria still count in the totals above, but must not reach the limits below,
    // where they would be judged on figures they do not have.
    if (!r.has_criteria) return;
    const auto& c = r.criteria;
    g.criteria_runs += 1;
    g.yaw_failed += yaw_criteria_met(c) ? 0 : 1;
    // Written as a failed >= so that a NaN displacement counts as short.
    g.displacement_short += c.lateral_displacement >= lateral_displacement_min ? 0 : 1;
    // Must come before worst_ratio_1000 is updated, since it asks whether this run would change
    // it. After 0.20, a run with 0.35 changes the maximum and becomes the worst run; a second 0.35
    // does not, so the first of equal runs stays. While the maximum is still NaN the test is true,
    // so a run with a NaN ratio gives way to the next one.
    if (!g.worst_run || larger(g.worst_ratio_1000, c.yaw_ratio_1000) != g.worst_ratio_1000)
        g.worst_run = &r;
    g.worst_ratio_1000 = larger(g.worst_ratio_1000, c.yaw_ratio_1000);
    g.worst_ratio_1750 = larger(g.worst_ratio_1750, c.yaw_ratio_1750);
    g.least_displacement = smaller(g.least_displacement, c.lateral_displacement);
}

}  // namespace

// Groups all results first and prints afterwards, as each row needs the totals of its whole group.
// The column widths of the header and of the row formats must be changed together.
std::string format_campaign_summary(const std::vector<run_result>& results) {
    std::map<std::pair<int, bool>, group_summary> groups;
    // The map sorts by the manoeuvre's numeric value and then by open_loop, where false comes
    // first, so a controlled group is printed directly above its open-loop counterpart.
    for (const auto& r : results) add(groups[{static_cast<int>(r.c.kind), r.c.open_loop}], r);

    std::ostringstream o;
    char line[512];
    std::snprintf(line, sizeof line, "%-16s %-5s %5s %8s  %-22s %10s %8s %9s %8s %8s %8s %7s %8s %9s\n",
                  "manoeuvre", "ctrl", "runs", "solves", "exit flags (count)", "it mean/max",
                  "p99 ms", "sideslip", "yaw rate", "yaw1.00", "yaw1.75", "lat m", "yaw fail", "lat short");
    o << line;
    for (const auto& [key, g] : groups) {
        const bool open = key.second;
        // The open-loop rows show dashes for the solver's columns, so that zeros are not read as
        // measured iterations or times.
        const std::string flags = open ? "-" : flags_text(g.exitflags);
        char its[32] = "-", p99[32] = "-";
        if (!open) {
            // The guard avoids 0 / 0 for a group whose runs made no solve.
            std::snprintf(its, sizeof its, "%.1f/%d", g.solves ? g.iterations / g.solves : 0.0,
                          g.it_max);
            std::snprintf(p99, sizeof p99, "%.3f", 1e3 * g.worst_p99);
        }
        std::snprintf(line, sizeof line, "%-16s %-5s %5d %8d  %-22s %10s %8s %9.4f %8.3f",
                      manoeuvre_name(static_cast<manoeuvre>(key.first)), open ? "open" : "mpc",
                      g.runs, g.solves, flags.c_str(), its, p99, g.peak_sideslip, g.peak_yaw_rate);
        o << line;
        // The row is finished in either branch, which also supplies its newline. Without criteria
        // the extremes are still NaN, hence the dashes.
        if (g.criteria_runs > 0) {
            std::snprintf(line, sizeof line, " %8.3f %8.3f %7.2f %8d %9d\n",
                          g.worst_ratio_1000, g.worst_ratio_1750, g.least_displacement,
                          g.yaw_failed, g.displacement_short);
        } else {
            std::snprintf(line, sizeof line, " %8s %8s %7s %8s %9s\n", "-", "-", "-", "-", "-");
        }
        o << line;
    }
    o << "sideslip, yaw rate: largest |value| of any run (rad, rad/s); yaw1.00, yaw1.75: largest "
         "yaw rate\nratio 1.0 s and 1.75 s after the end of steer (limits "
      << yaw_ratio_1000_limit << ", " << yaw_ratio_1750_limit
      << "); lat m: least lateral displacement\n"
         "1.07 s after the steer begins (at least "
      << lateral_displacement_min
      << " m); yaw fail, lat short: runs outside those limits;\n"
         "p99 ms: worst run's p99 solve time.\n";
    // Merged over the groups first, so a flag seen under several manoeuvres is explained once.
    std::map<int, int> flags;
    for (const auto& [key, g] : groups)
        for (const auto& [flag, count] : g.exitflags) flags[flag] += count;
    for (const auto& [flag, count] : flags)
        o << "exit flag " << flag << ": " << solver_QUOLEX3_exitflag_message(flag) << '\n';
    for (const auto& [key, g] : groups) {
        // A group gets a worst run only from runs with criteria.
        if (!g.worst_run) continue;
        const auto& w = *g.worst_run;
        std::snprintf(line, sizeof line,
                      "worst %s run, %s: case %d, %.1f km/h, amplitude %.4f rad, slip bound %.3f "
                      "rad\n",
                      manoeuvre_name(w.c.kind), key.second ? "open loop" : "with the controller",
                      w.c.index, w.c.speed_kmh, w.c.amplitude, w.c.slip_bound);
        o << line;
    }
    int fallbacks = 0;
    for (const auto& [key, g] : groups) fallbacks += g.fallbacks;
    if (fallbacks > 0) o << "samples on the shifted previous plan: " << fallbacks << '\n';
    return o.str();
}

// --- picture -----------------------------------------------------------------

namespace {

// A gnuplot string literal of a fixed text of this program (no path, no
// user string: those reach gnuplot as arguments).
std::string gp_quoted(const std::string& s) {
    // Inside single quotes gnuplot reads a doubled quote as one quote: it's becomes 'it''s'.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// Builds the whole gnuplot script as text and hands it to render_png. When all speeds or all
// amplitudes are equal, the script widens that axis itself, as it would otherwise have no extent:
// a lone 80 km/h gives 70 to 90.
std::string plot_campaign(const std::string& csv_path, const std::string& script_path,
                          const std::string& png_path, const std::string& title, manoeuvre m,
                          double slip_bound, const std::vector<run_result>& results) {
    if (!is_absolute(csv_path)) return "not an absolute path: " + csv_path;
    // Colour ranges over the plotted runs: an open-loop spin reaches 2 rad
    // of sideslip and more, far beyond a controlled run's.
    double sideslip_max = 0.1, ratio_min = -0.2, ratio_max = 1.2;
    // The starting ranges are minimums that the runs can only widen, so a campaign of tiny values
    // still gets a colour scale with some extent.
    for (const auto& r : results) {
        // The same selection as in the panels' plot expression below; change both together, or the
        // colours are scaled to runs that are not drawn.
        if (r.c.kind != m || std::fabs(r.c.slip_bound - slip_bound) >= 1e-12) continue;
        if (std::isfinite(r.peak_sideslip)) sideslip_max = std::max(sideslip_max, r.peak_sideslip);
        const double ratio = r.criteria.yaw_ratio_1000;
        if (r.has_criteria && std::isfinite(ratio)) {
            ratio_min = std::min(ratio_min, ratio);
            ratio_max = std::max(ratio_max, ratio);
        }
    }
    char ranges[256];
    std::ostringstream g;
    // Columns of the CSV: 2 manoeuvre, 3 controller, 4 speed, 5 amplitude,
    // 6 slip bound, 16 peak sideslip, 19 yaw rate ratio 1.0 s. Other runs
    // get an undefined amplitude, so they neither show nor scale the axes.
    const auto panel = [&](const char* ctrl, int column, const std::string& label) {
        // The controller names are told apart by their first letter here, but the script compares
        // the full text with column 3.
        g << "set title " << gp_quoted(label + (ctrl[0] == 'o' ? ", open loop" : ", with the controller"))
          << "\nplot f using 4:((strcol(2) eq m && strcol(3) eq '" << ctrl
          << "' && abs($6 - slip) < 1e-12) ? $5 : 1/0):" << column
          << " with points pt 5 ps marker lc palette notitle\n";
    };
    const bool dwell = m == manoeuvre::sine_with_dwell;
    char slip[64];
    // 17 significant digits give back the same double when read, which keeps the script's 1e-12
    // comparison meaningful.
    std::snprintf(slip, sizeof slip, "%.17g", slip_bound);
    // The paths and the title reach gnuplot as arguments, never as script
    // text: a newline in a folder name cannot start a command there.
    g << "# The picture of closed_loop --campaign; run again from its folder with\n"
      << "#   gnuplot -c campaign.gp [PNG [CSV [TITLE]]]\n"
      << "png = ARGC >= 1 ? ARG1 : 'campaign.png'\n"
      << "f = ARGC >= 2 ? ARG2 : 'campaign.csv'\n"
      << "heading = ARGC >= 3 ? ARG3 : 'campaign'\n"
      << "set terminal pngcairo size 1200," << (dwell ? 900 : 450) << " font 'Sans,10'\n"
      << "set output png\n"
      << "set datafile separator ','\n"
      << "m = " << gp_quoted(manoeuvre_name(m)) << "\n"
      << "slip = " << slip << "\n"
      << "stats f using ((strcol(2) eq m) ? $4 : 1/0) nooutput name 'V'\n"
      << "stats f using ((strcol(2) eq m) ? $5 : 1/0) nooutput name 'A'\n"
      << "marker = V_records > 400 ? 1.2 : 3\n"
      << "if (V_min == V_max) { set xrange [V_min - 10 : V_max + 10] }\n"
      << "if (A_min == A_max) { set yrange [0.8 * A_min : 1.2 * A_max + 0.01] }\n"
      << "set xlabel 'speed (km/h)'\n"
      << "set ylabel 'steering amplitude (rad)'\n"
      << "set offsets graph 0.06, graph 0.06, graph 0.08, graph 0.08\n"
      << "set grid\n"
      << "set palette defined (0 '#1a9850', 0.35 '#fee08b', 1 '#d73027')\n"
      << "set multiplot layout " << (dwell ? 2 : 1) << ",2 title heading noenhanced\n";
    // Set once before both panels, so that equal colours mean equal sideslip with and without the
    // controller.
    std::snprintf(ranges, sizeof ranges, "set cbrange [0:%.17g]\n", sideslip_max);
    g << ranges << "set cblabel 'peak |sideslip| (rad)'\n";
    panel("open", 16, "peak sideslip");
    panel("mpc", 16, "peak sideslip");
    // The palette stops are given in units of the ratio and must ascend. The starting range of
    // -0.2 to 1.2 keeps the outer stops at or beyond 1.2 and -0.2.
    if (dwell) {
        // Green up to the limit, red from 1.2 (still turning the dwell's way).
        std::snprintf(ranges, sizeof ranges,
                      "set cbrange [%.17g:%.17g]\nset palette defined (%.17g '#1a9850', %.17g "
                      "'#fee08b', 1.2 '#d73027', %.17g '#a50026')\n",
                      ratio_min, ratio_max, ratio_min, yaw_ratio_1000_limit, ratio_max);
        g << ranges << "set cblabel 'yaw rate / its peak'\n";
        panel("open", 19, "yaw rate 1.0 s after the steer");
        panel("mpc", 19, "yaw rate 1.0 s after the steer");
    }
    g << "unset multiplot\n";
    // The list follows the order in which the script reads its arguments after the PNG: the CSV as
    // ARG2, the title as ARG3.
    return render_png(script_path, g.str(), png_path, {csv_path, title});
}

}  // namespace quolex3::closed_loop
