// SPDX-License-Identifier: BSD-2-Clause
#include "options.h"

#include <cmath>

#include "checked_number.h"
#include "quolex3_closed_loop.h"
#include "solver_QUOLEX3_model.h"

namespace quolex3::closed_loop {

// Declares the command line and turns the parsed values into the settings of a single run. The
// checks attached to the options are what the conversion relies on: a known manoeuvre name, finite
// numbers, and values that can be told from the negative or zero that stands for an option not
// given. The order of declaration matters, because exclusions given by name need the other option
// to exist already.
void add_command_line(CLI::App& app, command_line& c) {
    app.add_option("--manoeuvre", c.manoeuvre, "sine-with-dwell, step-steer or brake-in-turn")
        ->check(CLI::IsMember({"sine-with-dwell", "step-steer", "brake-in-turn"}))
        ->capture_default_str();
    app.add_option("--speed", c.speed_kmh, "initial and set speed (km/h)")
        ->check(finite_in(10.0, 200.0))
        ->capture_default_str();
    // No default is captured for the help, as it depends on the manoeuvre and is filled in by
    // single_run_settings.
    app.add_option("--amplitude", c.amplitude,
                   "steering amplitude (rad); default 0.12 for sine-with-dwell, 0.05 for "
                   "step-steer, 0.04 for brake-in-turn")
        ->check(finite_in(0.0, SOLVER_QUOLEX3_MAX_STEERING));
    // The lower limit is one 20 ms sample, which also keeps a given duration above zero.
    app.add_option("--duration", c.duration,
                   "simulated time (s); default: the manoeuvre and 3 s after it")
        ->check(finite_in(0.02, 600.0));
    app.add_option("--timeout", c.run.mpc.timeout, "solver time budget per solve (s); 0: none")
        ->check(finite_in(0.0, 10.0))
        ->capture_default_str();
    app.add_option("--out", c.out, "output folder for trajectory.csv and closed_loop.png")
        ->capture_default_str();
    app.add_flag("--quiet", c.quiet, "a progress bar instead of a line per sample");
    app.add_flag("--no-plot", c.no_plot, "skip the PNG plot");
    app.add_flag("--open-loop", c.run.open_loop,
                 "no controller: the driver's requests go straight to the car (for comparison)");
    auto* compare = app.add_flag("--compare-open-loop", c.compare_open_loop,
                                 "also run the manoeuvre without the controller and draw both runs "
                                 "in one figure")
                        ->excludes("--open-loop");
    // Must stay ahead of the loop below, which looks up --campaign and --merge by name; CLI11
    // throws for a name it does not know.
    add_campaign_options(app, c.campaign);
    auto* plot_run = app.add_option("--plot-run", c.plot_run,
                                    "re-run run INDEX of a campaign (its CSV from --from) and plot "
                                    "it into --out as run_INDEX.png, under the controller beside "
                                    "its open-loop run (with the campaign's duration; give its --timeout)")
                         ->check(CLI::NonNegativeNumber);
    app.add_option("--from", c.from, "the campaign CSV of --plot-run (default: <--out>/campaign.csv)")
        ->check(CLI::ExistingFile)
        ->needs(plot_run);
    // Each of these would contradict the manoeuvre, speed, amplitude or controller that the
    // campaign's row already fixes.
    for (const char* other : {"--campaign", "--merge", "--manoeuvre", "--speed", "--amplitude",
                              "--open-loop"})
        plot_run->excludes(other);
    plot_run->excludes(compare);
}

// Call only after a successful parse: the manoeuvre is dereferenced without a test, relying on the
// list of names accepted there.
simulation_settings single_run_settings(const command_line& c) {
    simulation_settings s = c.run;
    s.driver.kind = *parse_manoeuvre(c.manoeuvre);
    // Zero is a valid amplitude, so only a negative value selects the default.
    s.driver.amplitude = c.amplitude >= 0 ? c.amplitude : default_amplitude(s.driver.kind);
    // From km/h to m/s: 90 becomes 25.
    s.driver.set_speed = c.speed_kmh / 3.6;
    // Comes last because it reads the driver filled in above. A manoeuvre ending at 2.4 s is
    // rounded up to 3 and runs for 6 s.
    s.duration = c.duration > 0 ? c.duration : std::ceil(manoeuvre_end(s.driver)) + 3.0;
    return s;
}

}  // namespace quolex3::closed_loop
