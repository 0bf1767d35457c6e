// SPDX-License-Identifier: BSD-2-Clause
// The driver: requests p[0] throttle, p[1] brake (both in [0, 1]) and p[2]
// steering angle (rad, within +-pi/6) over time, following a manoeuvre.
// Outside its steering phase the driver holds the set speed with the throttle.
#pragma once

#include <optional>
#include <string>

namespace quolex3::closed_loop {

enum class manoeuvre { sine_with_dwell, step_steer, brake_in_turn };

std::optional<manoeuvre> parse_manoeuvre(const std::string& name);
const char* manoeuvre_name(manoeuvre m);

struct driver_settings {
    manoeuvre kind = manoeuvre::sine_with_dwell;
    double set_speed = 22.2;     // m/s, held by the throttle
    double amplitude = 0.12;     // rad, steering amplitude of the manoeuvre
    double start = 1.0;          // s, when the manoeuvre begins
    double sine_frequency = 0.7; // Hz, sine-with-dwell
    double dwell = 0.5;          // s, sine-with-dwell
    double brake_request = 0.5;  // brake-in-turn
    double brake_delay = 1.5;    // s after the turn-in, brake-in-turn
};

struct driver_request {
    double throttle;
    double brake;
    double steering;
};

// Steering amplitude that makes the manoeuvre demanding at 80 km/h: the
// sine-with-dwell one spins the car without the controller.
double default_amplitude(manoeuvre m);

// Steering request of the manoeuvre at time t (rad).
double steering_request(const driver_settings& s, double t);

// Full request at time t for the measured speed.
driver_request driver_at(const driver_settings& s, double t, double speed);

// Time after which the manoeuvre's steering has settled (for a default duration).
double manoeuvre_end(const driver_settings& s);

}  // namespace quolex3::closed_loop
