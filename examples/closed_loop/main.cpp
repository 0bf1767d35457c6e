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
#include "checked_number.h"
#include "manoeuvre.h"
#include "report.h"
#include "simulation.h"

namespace demo = quolex3::demo;

namespace {

// One line for each sample in a closed-loop run without --quiet. The solve time is held in
// seconds, so the factor 1e3 turns it into the milliseconds of the label.
void print_line(const demo::sample_row& r) {
    std::printf("t %6.2f s  exit %3d  it %3d  solve %7.3f ms%s\n", r.t, r.step.exitflag,
                r.step.iterations, 1e3 * r.step.solvetime, r.step.fallback ? "  (shifted plan)" : "");
}

// Redraws the bar on standard error, over the previous one thanks to the carriage return, so
// standard output holds only results. A total of 0 or less counts as complete, which also avoids
// the division by zero.
void print_bar(int done, int total) {
    const int width = 40;
    const int filled = total > 0 ? width * done / total : width;
    // Draw only when the filled length grows, or at the last sample. With 250 samples, sample 7
    // fills 40 * 7 / 250 = 1 cell where sample 6 filled 0, so it draws; sample 8 still fills 1 and
    // returns.
    if (total > 0 && done != total && width * (done - 1) / total == filled) return;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), total > 0 ? 100 * done / total : 100);
    if (done == total) std::fputc('\n', stderr);
}

// A failure after the run: the message on standard error, exit status 1.
int fail(const std::string& message) {
    // Flush first, so that the results printed so far come before the message when both streams
    // share a terminal or a log.
    std::fflush(stdout);
    std::fprintf(stderr, "closed_loop: %s\n", message.c_str());
    return 1;
}

// Exit status 0 only when everything printed reached standard output.
int finish() {
    // The flush brings out an error still hidden in the buffer, and ferror remembers one from an
    // earlier write. Text sent through std::cout counts too, since it is synchronised with stdio
    // by default.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "closed_loop: cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    demo::simulation_settings s;
    std::string manoeuvre = "sine-with-dwell";
    double speed_kmh = 80.0;
    // -1 stands for "not given". The option's range starts at 0.02, so no accepted value can be
    // mistaken for it.
    double duration = -1;
    std::string out = "out/closed_loop";
    bool quiet = false, no_plot = false;

    CLI::App app{"Closed-loop vehicle-stability MPC: driver manoeuvre, plant integrated with RK4 "
                 "at 2 ms, one warm-started solve every 20 ms."};
    app.add_option("--manoeuvre", manoeuvre, "sine-with-dwell, step-steer or brake-in-turn")
        ->check(CLI::IsMember({"sine-with-dwell", "step-steer", "brake-in-turn"}))
        ->capture_default_str();
    app.add_option("--speed", speed_kmh, "initial and set speed (km/h)")
        ->check(demo::finite_in(10.0, 200.0))
        ->capture_default_str();
    // Again -1 for "not given", because 0 is a valid amplitude. The default depends on the
    // manoeuvre, so the help text states it in words.
    double amplitude = -1;
    app.add_option("--amplitude", amplitude,
                   "steering amplitude (rad); default 0.12 for sine-with-dwell, 0.05 for "
                   "step-steer, 0.04 for brake-in-turn")
        ->check(demo::finite_in(0.0, 0.5235987755982988));
    app.add_option("--duration", duration,
                   "simulated time (s); default: the manoeuvre and 3 s after it")
        ->check(demo::finite_in(0.02, 600.0));
    app.add_option("--timeout", s.mpc.timeout, "solver time budget per solve (s); 0: none")
        ->check(demo::finite_in(0.0, 10.0))
        ->capture_default_str();
    app.add_option("--out", out, "output folder for trajectory.csv and closed_loop.png")
        ->capture_default_str();
    app.add_flag("--quiet", quiet, "a progress bar instead of a line per sample");
    app.add_flag("--no-plot", no_plot, "skip the PNG plot");
    app.add_flag("--open-loop", s.open_loop,
                 "no controller: the driver's requests go straight to the car (for comparison)");
    demo::campaign_options campaign;
    demo::add_campaign_options(app, campaign);
    // Returns from main on a parse error and also after --help; below this line every option has
    // passed its check.
    CLI11_PARSE(app, argc, argv);
    if (demo::campaign_requested(campaign))
        return demo::run_campaign_command(campaign, duration, s.mpc.timeout, out, quiet, no_plot);

    // The dereference relies on the IsMember list above: a name added there must also be known to
    // parse_manoeuvre. The kind is set first because the default amplitude depends on it.
    s.driver.kind = *demo::parse_manoeuvre(manoeuvre);
    s.driver.amplitude = amplitude >= 0 ? amplitude : demo::default_amplitude(s.driver.kind);
    s.driver.set_speed = speed_kmh / 3.6;
    // The driver must be complete before manoeuvre_end reads it. A manoeuvre ending at 4.2 s gives
    // 5 + 3 = 8 s.
    s.duration = duration > 0 ? duration : std::ceil(demo::manoeuvre_end(s.driver)) + 3.0;

    std::error_code ec;
    // Done before the simulation, so that an unusable folder is reported at once and not after all
    // the solves. A folder that already exists is no error.
    std::filesystem::create_directories(out, ec);
    if (ec) {
        return fail("cannot create the output folder " + out + ": " + ec.message());
    }

    std::printf("%s: %s, %.1f km/h, amplitude %.3f rad, %.2f s\n", s.open_loop ? "open loop" : "closed loop",
                manoeuvre.c_str(), speed_kmh, s.driver.amplitude, s.duration);
    std::fflush(stdout);
    const auto rows = demo::run_closed_loop(s, [&](const demo::sample_row& r, int total) {
        if (quiet || s.open_loop) {
            // Rounding recovers the row index from the time, as the quotient may fall just below
            // the whole number: 0.58 s at 20 ms is index 29, so 30 samples are done.
            print_bar(static_cast<int>(std::lround(r.t / demo::sample_time)) + 1, total);
        } else {
            print_line(r);
        }
    });

    const auto summary = demo::summarise(rows);
    std::cout << '\n' << (s.open_loop ? demo::format_vehicle(summary) : demo::format_summary(summary));

    // With an absolute folder the messages show full paths, and the script name handed to gnuplot
    // cannot begin with a dash and be read as an option.
    const auto folder = std::filesystem::absolute(out);
    const std::string csv = (folder / "trajectory.csv").string();
    const std::string png = (folder / "closed_loop.png").string();
    if (const auto e = demo::write_csv(csv, rows); !e.empty()) return fail(e);
    std::cout << "trajectory: " << csv << '\n';
    // With --no-plot the search for gnuplot is not even started. A missing gnuplot is no failure:
    // the trajectory is written and the run ends through finish.
    if (no_plot || !demo::gnuplot_available()) {
        // No image of an earlier run beside the new trajectory.
        std::filesystem::remove(png, ec);
        if (!no_plot) std::cout << "plot skipped: gnuplot not found (Debian package gnuplot-nox)\n";
        return finish();
    }
    char speed_text[32];
    std::snprintf(speed_text, sizeof speed_text, "%.0f", speed_kmh);
    const std::string title = manoeuvre + " at " + speed_text + " km/h" +
                              (s.open_loop ? ", open loop (no controller)" : ", under the MPC");
    // The script reads the CSV back from disk, so this must follow write_csv.
    if (const auto e = demo::plot_png(csv, (folder / "closed_loop.gp").string(), png, title); !e.empty())
        return fail(e);
    std::cout << "plot: " << png << '\n';
    return finish();
}
