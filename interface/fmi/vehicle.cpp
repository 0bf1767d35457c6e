// SPDX-License-Identifier: BSD-2-Clause
// The vehicle FMU: the closed loop's plant, one classical RK4 step per 2 ms
// (ten per 20 ms sample, as plant_sample takes them), the previous steering
// shifted at every sample instant, heading and lateral position by the
// campaign's trapezoidal rule on the sampled states.
#include <cmath>

#include "instance.h"

namespace quolex3::fmi {

namespace {

namespace cl = closed_loop;
constexpr const model_info& m = vehicle_model;
constexpr int throttle = slot(m, "throttle");
constexpr int brake = slot(m, "brake");
constexpr int steering = slot(m, "steering");
constexpr int initial_speed = slot(m, "initial_speed");
constexpr int rolling_start = slot(m, "rolling_start");
constexpr int initial_state = slot(m, "initial_previous_steering");  // the six, in order
static_assert(slot(m, "initial_yaw_rate") == initial_state + 5);
constexpr int drive_gain = slot(m, "drive_gain");
constexpr int state = slot(m, "previous_steering");  // the six outputs, in order
static_assert(slot(m, "yaw_rate") == state + 5);
constexpr int heading = slot(m, "heading");
constexpr int lateral_position = slot(m, "lateral_position");
constexpr int substeps = 10;

cl::plant_state axpy(const cl::plant_state& x, double h, const cl::plant_state& r) {
    cl::plant_state y;
    for (int i = 0; i < 6; ++i) y[i] = x[i] + h * r[i];
    return y;
}

// One RK4 step of plant_sample's loop, in its order of operations.
void rk4_step(cl::plant_state& x, const cl::plant_input& u, const cl::stage_params& p) {
    const double h = cl::sample_time / substeps;
    const cl::plant_state k1 = cl::plant_rates(x, u, p);
    const cl::plant_state k2 = cl::plant_rates(axpy(x, 0.5 * h, k1), u, p);
    const cl::plant_state k3 = cl::plant_rates(axpy(x, 0.5 * h, k2), u, p);
    const cl::plant_state k4 = cl::plant_rates(axpy(x, h, k3), u, p);
    for (int i = 0; i < 6; ++i) x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
}

void publish(model_state& s) {
    for (int i = 0; i < 6; ++i) s.real[state + i] = s.x[i];
    s.real[heading] = s.heading;
    s.real[lateral_position] = s.lateral;
}

}  // namespace

void vehicle_start(instance& in) {
    model_state& s = in.s;
    if (s.boolean[rolling_start]) {
        s.x = cl::rolling_state(s.real[initial_speed]);
    } else {
        for (int i = 0; i < 6; ++i) s.x[i] = s.real[initial_state + i];
    }
    s.x_sample = s.x;
    s.heading = 0;
    s.lateral = 0;
    publish(s);
}

status vehicle_advance(instance& in, std::int64_t steps) {
    model_state& s = in.s;
    const cl::plant_input u{s.real[throttle], s.real[brake], s.real[steering]};
    const cl::stage_params p{0.0, 0.0, 0.0, s.real[drive_gain], 0.0};
    for (std::int64_t n = 0; n < steps; ++n) {
        rk4_step(s.x, u, p);
        s.ticks += 1;
        if (s.ticks % substeps != 0) continue;
        s.x[0] = u[2];
        // lateral_positions' rule between the samples i - 1 and i.
        const std::int64_t i = s.ticks / substeps;
        const cl::plant_state& a = s.x_sample;
        const cl::plant_state& b = s.x;
        const double h =
            static_cast<double>(i) * cl::sample_time - static_cast<double>(i - 1) * cl::sample_time;
        const double previous_heading = s.heading;
        s.heading += 0.5 * h * (a[5] + b[5]);
        s.lateral = s.lateral + 0.5 * h *
                                    (a[4] * std::sin(previous_heading + a[3]) +
                                     b[4] * std::sin(s.heading + b[3]));
        s.x_sample = s.x;
    }
    publish(s);
    for (double v : s.x) {
        if (!std::isfinite(v)) {
            log_message(in, status::error, category::status_error,
                        "DoStep: the vehicle state is no longer finite at t = %.6g s", s.time);
            s.m = mode::error;
            return status::error;
        }
    }
    return status::ok;
}

}  // namespace quolex3::fmi
