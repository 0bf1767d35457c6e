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

void print_line(const cl::sample_row& r) {
    std::printf("t %6.2f s  exit %3d  it %3d  solve %7.3f ms%s%s%s\n", r.t, r.step.exitflag,
                r.step.iterations, 1e3 * r.step.solvetime, r.step.fallback ? "  (shifted plan)" : "",
                r.step.exitflag == SOLVER_QUOLEX3_OPTIMAL ? "" : "  ",
                r.step.exitflag == SOLVER_QUOLEX3_OPTIMAL
                    ? ""
                    : solver_QUOLEX3_exitflag_message(r.step.exitflag));
}

void print_bar(int done, int total) {
    const int width = 40;
    const int filled = total > 0 ? width * done / total : width;
    if (total > 0 && done != total && width * (done - 1) / total == filled) return;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), total > 0 ? 100 * done / total : 100);
    if (done == total) std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
    cl::command_line c;
    CLI::App app{"Closed-loop vehicle-stability MPC: driver manoeuvre, plant integrated with RK4 "
                 "at 2 ms, one warm-started solve every 20 ms."};
    cl::add_command_line(app, c);
    app.footer(
        "Exit status: 0 done; 1 the run or the campaign could not write its results (the reason "
        "on standard error), or a --merge input was refused; 2 a bad command line.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help (status 0) or the error; a usage error is status 2.
        return app.exit(e) == 0 ? finish() : 2;
    }
    if (cl::campaign_requested(c.campaign))
        return cl::run_campaign_command(c.campaign, c.duration, c.run.mpc.timeout, c.out, c.quiet,
                                          c.no_plot);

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
    std::fflush(stdout);
    const auto rows = cl::run_closed_loop(s, [&](const cl::sample_row& r, int total) {
        if (quiet || s.open_loop) {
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
    if (const auto e = cl::write_csv(csv, rows); !e.empty()) return fail(e);
    std::cout << "trajectory: " << csv << '\n';
    if (no_plot || !cl::gnuplot_available()) {
        // No image of an earlier run beside the new trajectory.
        std::filesystem::remove(png, ec);
        if (!no_plot) std::cout << "plot skipped: gnuplot not found (Debian package gnuplot-nox)\n";
        return finish();
    }
    char speed_text[32];
    std::snprintf(speed_text, sizeof speed_text, "%.0f", speed_kmh);
    const std::string title = manoeuvre + " at " + speed_text + " km/h" +
                              (s.open_loop ? ", open loop (no controller)" : ", under the MPC");
    if (const auto e = cl::plot_png(csv, (folder / "closed_loop.gp").string(), png, title); !e.empty())
        return fail(e);
    std::cout << "plot: " << png << '\n';
    return finish();
}
