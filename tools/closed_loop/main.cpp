// SPDX-License-Identifier: BSD-2-Clause
// Closed-loop demo: the vehicle under the MPC at a 20 ms sample time.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "campaign_cli.h"
#include "exit_status.h"
#include "quolex3_closed_loop.h"
#include "options.h"
#include "report.h"

namespace cl = quolex3::closed_loop;
using cl::fail;
using cl::finish;

namespace {

// Parses the command line and hands over to a campaign, to the repeat of one campaign run or to a
// single run. Both run paths here simulate first, print a summary, write the trajectory CSV and
// only then plot from that CSV, so a missing gnuplot still leaves the data. An open-loop companion
// run, where wanted, reuses the same settings with just the controller switched off. Errors leave
// through fail() and completed runs through finish(), which also checks that standard output was
// written.
void print_line(const cl::sample_row& r) {
    std::printf("t %6.2f s  exit %3d  it %3d  solve %7.3f ms%s%s%s\n", r.t, r.step.exitflag,
                r.step.iterations, 1e3 * r.step.solvetime, r.step.fallback ? "  (shifted plan)" : "",
                r.step.exitflag == SOLVER_QUOLEX3_OPTIMAL ? "" : "  ",
                r.step.exitflag == SOLVER_QUOLEX3_OPTIMAL
                    ? ""
                    : solver_QUOLEX3_exitflag_message(r.step.exitflag));
}

// Draws on standard error, so redirected results stay free of the bar. A total of zero counts as
// complete, which avoids dividing by it.
void print_bar(int done, int total) {
    const int width = 40;
    const int filled = total > 0 ? width * done / total : width;
    // Redraws only when another cell fills. With 200 samples that is every fifth one: at 5 the
    // cells go from 0 to 1, at 6 they stay at 1 and nothing is printed. The last sample is let
    // through so that the closing newline is written.
    if (total > 0 && done != total && width * (done - 1) / total == filled) return;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), total > 0 ? 100 * done / total : 100);
    if (done == total) std::fputc('\n', stderr);
}

// The title of a run's figure.
std::string run_title(const std::string& manoeuvre, double speed_kmh, bool open_loop, bool compare) {
    char speed_text[32];
    std::snprintf(speed_text, sizeof speed_text, "%.0f", speed_kmh);
    // An open-loop run is titled as such whatever compare says.
    return manoeuvre + " at " + speed_text + " km/h" +
           (open_loop ? ", open loop (no controller)"
                      : compare ? ", under the MPC and in open loop" : ", under the MPC");
}

// --plot-run: the campaign's run of that index, run again from its row's
// case, its trajectory and figure in the output folder (with the open-loop
// run of the same manoeuvre over a controlled run).
int plot_campaign_run(const cl::command_line& c) {
    // With an error_code a failure comes back as a value to report instead of an exception, and a
    // folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(c.out, ec);
    if (ec) return fail("cannot create the output folder " + c.out + ": " + ec.message());
    // Made absolute once, so that every path derived from it, including those handed to the plot,
    // is independent of the working directory.
    const auto folder = std::filesystem::absolute(c.out);
    const std::string from = c.from.empty() ? (folder / "campaign.csv").string() : c.from;
    cl::campaign_file file;
    int shard = 0, shards = 0;
    std::string error;
    if (!cl::read_partial_campaign_csv(from, file, shard, shards, error)) return fail("--plot-run: " + error);
    const cl::run_result* row = nullptr;
    // Searches by the stored index and not by position, since the file may hold only part of a
    // campaign. If an index occurred twice, the last row would win.
    for (const auto& r : file.results)
        if (r.c.index == c.plot_run) row = &r;
    if (!row) return fail("--plot-run: run " + std::to_string(c.plot_run) + " is not in " + from);
    cl::campaign_settings s;
    s.duration = c.duration > 0 ? c.duration : file.duration;  // the campaign's, by default
    // Taken from the command line, not from the file, so a campaign run with a time budget needs
    // the same --timeout here.
    s.timeout = c.run.mpc.timeout;
    const cl::simulation_settings sim = cl::case_settings(row->c, s);
    const auto rows = cl::run_closed_loop(sim);
    const auto summary = cl::summarise(rows);
    std::printf("run %d of %s: %s, %s, %.1f km/h, amplitude %.4f rad, slip bound %.3f rad, %.2f s\n",
                row->c.index, from.c_str(), cl::manoeuvre_name(row->c.kind),
                row->c.open_loop ? "open loop" : "with the controller", row->c.speed_kmh,
                row->c.amplitude, row->c.slip_bound, sim.duration);
    std::cout << (row->c.open_loop ? cl::format_vehicle(summary) : cl::format_summary(summary));
    // Without a time budget the run is the campaign's bit for bit.
    const bool same = summary.peak_sideslip == row->peak_sideslip &&
                      summary.peak_yaw_rate == row->peak_yaw_rate &&
                      summary.final_speed == row->final_speed;
    std::cout << (same ? "the run reproduces its row of the campaign\n"
                       : "note: the run differs from its row of the campaign (another --duration "
                         "or --timeout than the campaign's?)\n");
    const std::string stem = "run_" + std::to_string(row->c.index);
    const std::string csv = (folder / (stem + ".csv")).string();
    if (const auto e = cl::write_csv(csv, rows); !e.empty()) return fail(e);
    std::cout << "trajectory: " << csv << '\n';
    cl::trajectory_plot what;
    what.open_loop = row->c.open_loop;
    what.brake = row->c.kind == cl::manoeuvre::brake_in_turn;
    // A controlled run gets its open-loop counterpart for comparison; a run that is already open
    // loop has nothing to be compared with.
    if (!row->c.open_loop) {
        // Copied from the settings just used, so the two curves differ by the controller alone.
        cl::simulation_settings open = sim;
        open.open_loop = true;
        what.open_loop_csv = (folder / (stem + "_open_loop.csv")).string();
        if (const auto e = cl::write_csv(what.open_loop_csv, cl::run_closed_loop(open)); !e.empty())
            return fail(e);
    }
    // Not an error: the trajectories are already on disk. The notice appears only when a plot was
    // wanted.
    if (c.no_plot || !cl::gnuplot_available()) {
        if (!c.no_plot) std::cout << "plot skipped: gnuplot not found (Debian package gnuplot-nox)\n";
        return finish();
    }
    const std::string png = (folder / (stem + ".png")).string();
    const std::string title = "campaign run " + std::to_string(row->c.index) + ": " +
                              run_title(cl::manoeuvre_name(row->c.kind), row->c.speed_kmh,
                                        row->c.open_loop, !row->c.open_loop);
    if (const auto e = cl::plot_png(csv, (folder / (stem + ".gp")).string(), png, title, what); !e.empty())
        return fail(e);
    std::cout << "plot: " << png << '\n';
    return finish();
}

}  // namespace

// The order of the branches matters: the single-run settings are worked out only after the
// campaign and --plot-run have been ruled out.
int main(int argc, char** argv) {
    cl::command_line c;
    CLI::App app{"Closed-loop vehicle-stability MPC: driver manoeuvre, plant integrated with RK4 "
                 "at 2 ms, one warm-started solve every 20 ms."};
    cl::add_command_line(app, c);
    app.footer(
        "Exit status: 0 done; 1 the run or the campaign could not write its results (the reason "
        "on standard error), or a --merge input was refused; 2 a bad command line.");
    // CLI11 also reports a help request by an exception, so both help and errors arrive in the
    // handler. Help still passes through finish(), as its text may fail to reach standard output.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help (status 0) or the error; a usage error is status 2.
        return app.exit(e) == 0 ? finish() : 2;
    }
    if (cl::campaign_requested(c.campaign))
        return cl::run_campaign_command(c.campaign, c.duration, c.run.mpc.timeout, c.out, c.quiet,
                                          c.no_plot);

    // A negative index means that the option was not given; the parser accepts only zero and
    // above, so run 0 can be asked for.
    if (c.plot_run >= 0) return plot_campaign_run(c);

    const cl::simulation_settings s = cl::single_run_settings(c);
    const std::string& out = c.out;
    const std::string& manoeuvre = c.manoeuvre;
    const bool quiet = c.quiet, no_plot = c.no_plot;
    const double speed_kmh = c.speed_kmh;

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        return fail("cannot create the output folder " + out + ": " + ec.message());
    }

    std::printf("%s: %s, %.1f km/h, amplitude %.3f rad, %.2f s\n", s.open_loop ? "open loop" : "closed loop",
                manoeuvre.c_str(), speed_kmh, s.driver.amplitude, s.duration);
    // Pushes the heading out before the simulation starts, so it comes ahead of the progress bar,
    // which goes to the other stream.
    std::fflush(stdout);
    // The callback reports each sample while the run is under way; the returned rows are what the
    // summary and the files are made from.
    const auto rows = cl::run_closed_loop(s, [&](const cl::sample_row& r, int total) {
        if (quiet || s.open_loop) {
            // Turns the time into a count of samples done: 0.06 s / 0.02 s = 3, plus 1 for the
            // sample at time zero, gives 4. Rounding is needed because a quotient a hair below 3
            // would be truncated to 2.
            print_bar(static_cast<int>(std::lround(r.t / cl::sample_time)) + 1, total);
        } else {
            print_line(r);
        }
    });

    const auto summary = cl::summarise(rows);
    std::cout << '\n' << (s.open_loop ? cl::format_vehicle(summary) : cl::format_summary(summary));

    const auto folder = std::filesystem::absolute(out);
    const std::string csv = (folder / "trajectory.csv").string();
    const std::string png = (folder / "closed_loop.png").string();
    const std::string open_csv = (folder / "trajectory_open_loop.csv").string();
    // Written before any optional second run, so the main trajectory survives if that one fails.
    if (const auto e = cl::write_csv(csv, rows); !e.empty()) return fail(e);
    std::cout << "trajectory: " << csv << '\n';
    cl::trajectory_plot what;
    what.open_loop = s.open_loop;
    what.brake = s.driver.kind == cl::manoeuvre::brake_in_turn;
    // The parser refuses this flag together with --open-loop, so the second run does differ from
    // the first.
    if (c.compare_open_loop) {
        cl::simulation_settings open = s;
        open.open_loop = true;
        const auto open_rows = cl::run_closed_loop(open);
        std::cout << "open loop: " << cl::format_vehicle(cl::summarise(open_rows));
        if (const auto e = cl::write_csv(open_csv, open_rows); !e.empty()) return fail(e);
        std::cout << "open-loop trajectory: " << open_csv << '\n';
        what.open_loop_csv = open_csv;
    } else {
        // A file left by an earlier comparison would otherwise look like the counterpart of the
        // new trajectory. The result in ec is ignored, as usually there is nothing to remove.
        std::filesystem::remove(open_csv, ec);  // not of this run
    }
    if (no_plot || !cl::gnuplot_available()) {
        // No image of an earlier run beside the new trajectory.
        std::filesystem::remove(png, ec);
        if (!no_plot) std::cout << "plot skipped: gnuplot not found (Debian package gnuplot-nox)\n";
        return finish();
    }
    const std::string title = run_title(manoeuvre, speed_kmh, s.open_loop, c.compare_open_loop);
    // An empty string means success, as with write_csv; otherwise it holds the reason.
    if (const auto e = cl::plot_png(csv, (folder / "closed_loop.gp").string(), png, title, what);
        !e.empty())
        return fail(e);
    std::cout << "plot: " << png << '\n';
    return finish();
}
