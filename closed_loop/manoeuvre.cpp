// SPDX-License-Identifier: BSD-2-Clause
#include "manoeuvre.h"

#include <solver_QUOLEX3_math.h>
#include <solver_QUOLEX3_model.h>

#include <algorithm>

namespace quolex3::closed_loop {

namespace {

// Turns a manoeuvre's settings, a time and a measured speed into the driver's throttle, brake and
// steering. Steering follows a time profile chosen by the manoeuvre and is then limited, while the
// pedals come from a proportional speed hold that gives way to coasting or braking. No state is
// kept between calls, so times can be asked for in any order.
constexpr double two_pi = 6.283185307179586;
constexpr double max_steering = SOLVER_QUOLEX3_MAX_STEERING;
constexpr double step_rise = 0.1;                     // s, step steer ramp
constexpr double hold_throttle = 0.08;                // straight running at ~80 km/h
// A car 1 m/s too slow gets 0.08 + 0.25 = 0.33 throttle; the request reaches 0 at 0.32 m/s too
// fast and full throttle at 3.68 m/s too slow.
constexpr double speed_gain = 0.25;                   // throttle per m/s of speed error

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// Sine-with-dwell: three quarters of a sine period, a dwell at the second
// peak, then the last quarter back to zero. The solver's sine, so that a
// closed loop reproduces across platforms with its portable functions.
double sine_with_dwell(const driver_settings& s, double tau) {
    const double quarter = 0.25 / s.sine_frequency;
    const double a = s.amplitude;
    if (tau < 0) return 0;
    // Three quarters through the period the sine is at -1, so this branch meets the dwell at -a
    // without a jump.
    if (tau < 3 * quarter) return a * solver_QUOLEX3_sin(two_pi * s.sine_frequency * tau);
    if (tau < 3 * quarter + s.dwell) return -a;
    // Taking the dwell off the time resumes the sine at the phase where it paused, so the steering
    // leaves -a smoothly.
    if (tau < 4 * quarter + s.dwell)
        return a * solver_QUOLEX3_sin(two_pi * s.sine_frequency * (tau - s.dwell));
    return 0;
}

double step(const driver_settings& s, double tau) {
    if (tau < 0) return 0;
    // The ramp reaches half the amplitude at tau = 0.05 s and then holds the full amplitude for
    // the rest of the run.
    return s.amplitude * std::min(1.0, tau / step_rise);
}

bool coasting(const driver_settings& s, double t) {
    // There is no upper time limit: the throttle stays off after the steering has returned to zero
    // as well.
    return s.kind == manoeuvre::sine_with_dwell && t >= s.start;
}

bool braking(const driver_settings& s, double t) {
    return s.kind == manoeuvre::brake_in_turn && t >= s.start + s.brake_delay;
}

}  // namespace

std::optional<manoeuvre> parse_manoeuvre(const std::string& name) {
    if (name == "sine-with-dwell") return manoeuvre::sine_with_dwell;
    if (name == "step-steer") return manoeuvre::step_steer;
    if (name == "brake-in-turn") return manoeuvre::brake_in_turn;
    // Matching is exact and case-sensitive, and the accepted names are those manoeuvre_name
    // returns, so the two must change together.
    return std::nullopt;
}

const char* manoeuvre_name(manoeuvre m) {
    switch (m) {
        case manoeuvre::sine_with_dwell: return "sine-with-dwell";
        case manoeuvre::step_steer: return "step-steer";
        case manoeuvre::brake_in_turn: return "brake-in-turn";
    }
    return "?";
}

double default_amplitude(manoeuvre m) {
    switch (m) {
        case manoeuvre::sine_with_dwell: return 0.12;
        case manoeuvre::step_steer: return 0.05;
        case manoeuvre::brake_in_turn: return 0.04;
    }
    return 0;
}

double steering_request(const driver_settings& s, double t) {
    const double tau = t - s.start;
    double d = 0;
    switch (s.kind) {
        case manoeuvre::sine_with_dwell: d = sine_with_dwell(s, tau); break;
        case manoeuvre::step_steer:
        case manoeuvre::brake_in_turn: d = step(s, tau); break;
    }
    return std::min(max_steering, std::max(-max_steering, d));
}

driver_request driver_at(const driver_settings& s, double t, double speed) {
    driver_request r{};
    r.steering = steering_request(s, t);
    // Braking and coasting belong to different manoeuvres, so they can't hold at once. While
    // coasting neither branch runs and both pedals keep the zeros from the initialiser.
    if (braking(s, t)) {
        r.brake = clamp01(s.brake_request);
    } else if (!coasting(s, t)) {
        r.throttle = clamp01(hold_throttle + speed_gain * (s.set_speed - speed));
    }
    return r;
}

double manoeuvre_end(const driver_settings& s) {
    switch (s.kind) {
        // The dwell lengthens the sine period: the defaults give 1.0 + 1.43 + 0.5 = 2.93 s. The
        // yaw criteria measure their delays from this time.
        case manoeuvre::sine_with_dwell: return s.start + 1.0 / s.sine_frequency + s.dwell;
        case manoeuvre::step_steer: return s.start + step_rise;
        case manoeuvre::brake_in_turn: return s.start + s.brake_delay;
    }
    return s.start;
}

}  // namespace quolex3::closed_loop
