// SPDX-License-Identifier: BSD-2-Clause
// quolex3._core.closed_loop_run: one whole run of the closed-loop library
// (driver, controller and plant, all in C++) on a workspace of its own,
// without the GIL. A campaign that hands out one run per task
// (examples/campaign_dask.py) gets from it the run's row of the table at the
// speed of a thread of the C++ campaign.
#include <pybind11/pybind11.h>

#include <cmath>
#include <memory>
#include <string>

#include "quolex3_closed_loop.h"

namespace py = pybind11;
namespace cl = quolex3::closed_loop;

namespace {

// Both bounds are inclusive. The test is written as a negated "inside" so that NaN, for which
// every comparison is false, is refused too; v < lo || v > hi would let it through.
void check_range(const char* name, double v, double lo, double hi) {
    if (!(v >= lo && v <= hi))
        throw py::value_error(std::string(name) + " must be in [" + std::to_string(lo) + ", " +
                              std::to_string(hi) + "], got " + std::to_string(v));
}

// All arguments are checked before the workspace is allocated, so a bad one costs no run and
// raises ValueError while the GIL is still held.
py::dict closed_loop_run(const std::string& manoeuvre, double speed_kmh, double amplitude,
                         double slip_bound, bool open_loop, double duration, double timeout) {
    const auto kind = cl::parse_manoeuvre(manoeuvre);
    if (!kind)
        throw py::value_error("manoeuvre must be sine-with-dwell, step-steer or brake-in-turn, got '" +
                              manoeuvre + "'");
    check_range("speed_kmh", speed_kmh, 10, 200);
    check_range("amplitude", amplitude, 0, M_PI / 6);
    check_range("slip_bound", slip_bound, 0.01, 0.5);
    // Zero is a sentinel below the range and skips the check: 0 passes, 0.01 is refused, and NaN,
    // being unequal to 0, is checked and refused.
    if (duration != 0) check_range("duration", duration, 0.02, 600);
    check_range("timeout", timeout, 0, 10);

    cl::campaign_case c;
    c.kind = *kind;
    c.speed_kmh = speed_kmh;
    c.amplitude = amplitude;
    c.slip_bound = slip_bound;
    c.open_loop = open_loop;
    cl::campaign_settings s;
    s.duration = duration;
    s.timeout = timeout;
    cl::run_result r;
    {
        // Until this block ends no Python object may be touched; c, s and r are plain C++ values.
        // The destructor takes the GIL back, also when an exception leaves the block, before the
        // dicts below are built.
        py::gil_scoped_release unlocked;
        // Declared after the GIL release, so it is freed before the GIL is retaken. Concurrent
        // calls share no workspace.
        const auto ws = std::make_unique<solver_QUOLEX3_workspace>();
        solver_QUOLEX3_workspace_init(ws.get());
        r = cl::run_case(c, s, ws.get());
    }
    py::dict flags;
    for (const auto& [flag, count] : r.exitflags) flags[py::int_(flag)] = count;
    py::dict row;
    row["solves"] = r.solves;
    row["exitflags"] = flags;
    row["fallbacks"] = r.fallbacks;
    row["it_mean"] = r.it_mean;
    row["it_max"] = r.it_max;
    row["time_median"] = r.time_median;
    row["time_p99"] = r.time_p99;
    row["time_max"] = r.time_max;
    row["peak_sideslip"] = r.peak_sideslip;
    row["peak_yaw_rate"] = r.peak_yaw_rate;
    row["final_speed"] = r.final_speed;
    // The "criteria" key is set in both branches, so a caller can index it without testing for its
    // presence.
    if (r.has_criteria) {
        py::dict k;
        k["peak_yaw_rate"] = r.criteria.peak_yaw_rate;
        k["yaw_ratio_1000"] = r.criteria.yaw_ratio_1000;
        k["yaw_ratio_1750"] = r.criteria.yaw_ratio_1750;
        k["lateral_displacement"] = r.criteria.lateral_displacement;
        row["criteria"] = k;
    } else {
        row["criteria"] = py::none();
    }
    return row;
}

}  // namespace

void add_closed_loop_run(py::module_& m) {
    // The names bind to the parameters by position, so their order must follow the signature:
    // swapping two of the doubles would still compile. None has a default, so a caller must pass
    // all seven.
    m.def("closed_loop_run", &closed_loop_run, py::arg("manoeuvre"), py::arg("speed_kmh"),
          py::arg("amplitude"), py::arg("slip_bound"), py::arg("open_loop"), py::arg("duration"),
          py::arg("timeout"),
          "One closed-loop run in C++: the manoeuvre at the speed (km/h) and steering amplitude "
          "(rad), with the controller at the slip bound (rad) or in open loop, for duration s "
          "(0: the manoeuvre and 3 s after it), each solve within timeout s (0: none). Returns "
          "the run's row of the campaign table as a dict.");
}
