// Realistic stage points of the vehicle model, shared by the model tests and
// the model benchmark.
#pragma once

#include <array>
#include <cmath>
#include <ostream>
#include <string>

namespace quolex3_test {

struct vehicle_case {
    const char* name;
    double speed;      // z[15], m/s
    double sideslip;   // z[14], rad
    double yaw_rate;   // z[16], rad/s
    double steering;   // z[10], rad
    double slip_1;     // wheel 1: r0*z[12] = (1 + slip_1)*wx
    double slip_2;     // wheel 2: r0*z[13] = (1 + slip_2)*ux
    std::array<double, 5> p;
};

// gtest prints the case by its name.
inline void PrintTo(const vehicle_case& c, std::ostream* os) { *os << c.name; }

// Near rolling (|slip| <= 0.002) and away from it, driving and braking,
// left and right turns; steering within +-pi/6.
inline const std::array<vehicle_case, 7>& vehicle_cases() {
    static const std::array<vehicle_case, 7> cases = {{
        {"slow_left_rolling", 5, 0.02, 0.30, 0.15, 0.001, -0.002, {0.3, 0.2, 0.15, 1800, 0.12}},
        {"town_right_rolling", 12, -0.015, -0.25, -0.08, -0.0005, 0.0008, {0.5, 0.0, -0.08, 2200, 0.1}},
        {"town_left_driving", 12, -0.05, 0.40, 0.10, 0.05, 0.03, {0.6, 0.1, 0.1, 2500, 0.15}},
        {"road_right_braking", 20, 0.03, -0.25, -0.12, -0.08, -0.10, {0.0, 0.7, -0.1, 1500, 0.1}},
        {"fast_left_spinning", 30, -0.08, 0.35, 0.06, 0.15, 0.0005, {0.9, 0.0, 0.05, 3000, 0.2}},
        {"highway_lane_change", 40, 0.01, 0.10, 0.02, -0.0003, 0.20, {0.4, 0.05, 0.02, 2000, 0.08}},
        {"tight_right_sliding", 25, 0.10, -0.50, -0.40, 0.30, -0.30, {0.2, 0.4, -0.35, 1200, 0.25}},
    }};
    return cases;
}

// The stage vector of a case: slacks, inputs and states consistent with it.
inline std::array<double, 17> stage_vector(const vehicle_case& c) {
    const double l1 = 1.022763, r0 = 0.2765;
    const double ux = c.speed * std::cos(c.sideslip);
    const double uy = c.speed * std::sin(c.sideslip);
    const double wx = std::cos(c.steering) * ux + std::sin(c.steering) * (uy + l1 * c.yaw_rate);
    std::array<double, 17> z{};
    const double slacks[8] = {0.01, 0.02, 0.005, 0.03, 0.04, 0.002, 0.003, 0.004};
    for (int i = 0; i < 8; ++i) z[i] = slacks[i];
    z[8] = c.p[0] + 0.05;
    z[9] = c.p[1] + 0.02;
    z[10] = c.steering;
    z[11] = c.steering - 0.01;
    z[12] = (1 + c.slip_1) * wx / r0;
    z[13] = (1 + c.slip_2) * ux / r0;
    z[14] = c.sideslip;
    z[15] = c.speed;
    z[16] = c.yaw_rate;
    return z;
}

}  // namespace quolex3_test
