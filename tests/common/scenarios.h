// Realistic driving scenarios for the solver, as filled input records, and a
// warm-started closed-loop sequence builder. Header-only; needs only the
// public headers and the stage callback (to propagate the guess). Sines and
// cosines are the solver's own, so the inputs follow its math option.
//
// Stage vector roles: z[0..7] soft-constraint slacks, z[8] throttle, z[9]
// brake, z[10] steering; states z[11] previous steering, z[12], z[13] front
// and rear wheel speeds (rad/s), z[14] sideslip angle, z[15] speed (m/s),
// z[16] yaw rate. Stage parameters: p[0] throttle request, p[1] brake
// request, p[2] steering request, p[3] drive-torque gain, p[4] slip-angle bound.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "solver_QUOLEX3.h"
#include "solver_QUOLEX3_math.h"

namespace quolex3_scenarios {

constexpr double wheel_radius = 0.2765;
constexpr double front_offset = 1.022763;
constexpr double steer_rate_limit = 0.041887902047863905;  // per stage
constexpr double steer_limit = 0.5235987755982988;

inline double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clamp_steer(double v) { return clamp(v, -steer_limit, steer_limit); }

struct scenario {
    const char* name;
    double speed;       // m/s
    double sideslip;    // rad
    double yaw_rate;    // rad/s
    double steer_prev;  // rad, the previous steering state
    double throttle;    // request in [0, 1]
    double brake;       // request in [0, 1]
    double steer;       // request in [-pi/6, pi/6]
    double gain;        // drive-torque gain p[3]
    double slip_bound;  // p[4], rad
};

// Vehicle at 10 to 30 m/s: straight, steady turns, braking, steering near the
// slip limit. The gain lets full throttle clearly beat the wheel-speed loss
// 0.68 z[12] (z[12] = v / 0.2765 at zero slip).
constexpr scenario table[] = {
    {"straight_10", 10.0, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0, 120.0, 0.1},
    {"straight_20", 20.0, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0, 200.0, 0.1},
    {"straight_30", 30.0, 0.0, 0.0, 0.0, 0.4, 0.0, 0.0, 300.0, 0.15},
    {"turn_15", 15.0, 0.0, 0.3, 0.05, 0.3, 0.0, 0.05, 160.0, 0.1},
    {"turn_25", 25.0, 0.0, 0.25, 0.02, 0.35, 0.0, 0.025, 260.0, 0.1},
    {"braking_20", 20.0, 0.0, 0.0, 0.0, 0.0, 0.4, 0.0, 200.0, 0.1},
    {"braking_turn_15", 15.0, 0.0, 0.2, 0.03, 0.0, 0.3, 0.03, 160.0, 0.15},
    {"slip_limit_15", 15.0, 0.0, 0.0, 0.0, 0.2, 0.0, 0.12, 160.0, 0.05},
    {"slip_limit_25", 25.0, 0.0, 0.1, 0.01, 0.3, 0.0, 0.08, 260.0, 0.05},
    {"lane_change_20", 20.0, 0.0, 0.1, 0.02, 0.3, 0.0, -0.04, 200.0, 0.2},
};
constexpr std::size_t table_size = sizeof(table) / sizeof(table[0]);

// Deterministic generator (splitmix64), the same numbers on every platform.
struct rng {
    uint64_t state;
    explicit rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
    }
};

// A random realistic scenario: speed 10 to 30 m/s, either driving (throttle
// request) or braking (brake request), a steering request within the range
// a driver uses at that speed, yaw rate near the steady-turn value of the
// previous steering, a gain that lets full throttle accelerate the car, and
// a slip-angle bound of 0.05 to 0.2 rad. name is "random".
inline scenario random_scenario(uint64_t seed) {
    rng r(seed);
    scenario sc{};
    sc.name = "random";
    sc.speed = r.uniform(10.0, 30.0);
    const double steer_range = 0.6 / sc.speed;  // about 0.02 to 0.06 rad
    sc.steer_prev = r.uniform(-steer_range, steer_range);
    sc.steer = clamp_steer(sc.steer_prev + r.uniform(-0.05, 0.05));
    sc.yaw_rate = sc.speed * sc.steer_prev / 2.373 * r.uniform(0.7, 1.1);
    sc.sideslip = r.uniform(-0.01, 0.01);
    if (r.uniform(0.0, 1.0) < 0.3) {
        sc.throttle = 0.0;
        sc.brake = r.uniform(0.05, 0.6);
    } else {
        sc.throttle = r.uniform(0.05, 0.8);
        sc.brake = 0.0;
    }
    const double wheel_loss = 0.68 * sc.speed / wheel_radius;
    sc.gain = wheel_loss * r.uniform(2.0, 4.0);
    sc.slip_bound = r.uniform(0.05, 0.2);
    return sc;
}

// Initial state of a scenario: wheel speeds at zero longitudinal slip.
inline void initial_state(const scenario& sc, double* xinit) {
    const double ux = sc.speed * solver_QUOLEX3_cos(sc.sideslip);
    const double uy = sc.speed * solver_QUOLEX3_sin(sc.sideslip);
    const double d = sc.steer_prev;
    const double wx = solver_QUOLEX3_cos(d) * ux + solver_QUOLEX3_sin(d) * (uy + front_offset * sc.yaw_rate);
    xinit[0] = sc.steer_prev;
    xinit[1] = wx / wheel_radius;
    xinit[2] = ux / wheel_radius;
    xinit[3] = sc.sideslip;
    xinit[4] = sc.speed;
    xinit[5] = sc.yaw_rate;
}


// Guess: inputs at the requests (steering approaching its request within the
// rate limit), small slacks, states propagated through the model.
inline void propagate_guess(solver_QUOLEX3_params& p) {
    double state[6];
    for (int i = 0; i < 6; ++i) state[i] = p.xinit[i];
    for (int k = 0; k < 10; ++k) {
        double* zk = p.x0 + 17 * k;
        const double* pk = p.all_parameters + 5 * k;
        for (int i = 0; i < 5; ++i) zk[i] = 0.01;
        for (int i = 5; i < 8; ++i) zk[i] = 0.02;
        zk[8] = clamp(pk[0], 0.0, 1.0);
        zk[9] = clamp(pk[1], 0.0, 1.0);
        const double prev = state[0];
        zk[10] = clamp(clamp(pk[2], prev - steer_rate_limit, prev + steer_rate_limit),
                       -steer_limit, steer_limit);
        for (int i = 0; i < 6; ++i) zk[11 + i] = state[i];
        if (k < 9) {
            double next[6] = {0, 0, 0, 0, 0, 0};
            solver_QUOLEX3_stage_eval(zk, nullptr, nullptr, pk, nullptr, nullptr, next, nullptr,
                                      nullptr, nullptr, nullptr, k, 0, 0);
            for (int i = 0; i < 6; ++i) state[i] = next[i];
        }
    }
}

inline void set_stage_parameters(const scenario& sc, double* pk) {
    pk[0] = sc.throttle;
    pk[1] = sc.brake;
    pk[2] = sc.steer;
    pk[3] = sc.gain;
    pk[4] = sc.slip_bound;
}

// The input record of a scenario, with the same requests on every stage.
inline solver_QUOLEX3_params make_params(const scenario& sc, double solver_timeout = 0.0) {
    solver_QUOLEX3_params p{};
    initial_state(sc, p.xinit);
    for (int k = 0; k < 10; ++k) set_stage_parameters(sc, p.all_parameters + 5 * k);
    propagate_guess(p);
    p.solver_timeout = solver_timeout;
    return p;
}

// Time-varying requests of a closed-loop run: a steering request that swings
// sinusoidally around the scenario's value and a throttle request that eases
// off and back. step counts solves (one solve per stage length 0.02 s).
inline void closed_loop_stage_parameters(const scenario& sc, int step, double* pk) {
    const double t = 0.02 * step;
    set_stage_parameters(sc, pk);
    pk[2] = clamp(sc.steer + 0.04 * solver_QUOLEX3_sin(2.0 * t), -steer_limit, steer_limit);
    pk[0] = clamp(sc.throttle * (0.8 + 0.2 * solver_QUOLEX3_cos(1.5 * t)), 0.0, 1.0);
}

// Parameters of the first solve of a closed-loop run (steps 0 ... 9 on the stages).
inline solver_QUOLEX3_params closed_loop_start(const scenario& sc, double solver_timeout = 0.0) {
    solver_QUOLEX3_params p{};
    initial_state(sc, p.xinit);
    for (int k = 0; k < 10; ++k) closed_loop_stage_parameters(sc, k, p.all_parameters + 5 * k);
    propagate_guess(p);
    p.solver_timeout = solver_timeout;
    return p;
}

// The next solve of a warm-started closed loop after the solve of number
// step: xinit from the solution's second stage, x0 the solution shifted by
// one stage (the last stage repeated), the request window moved on by one.
inline solver_QUOLEX3_params closed_loop_next(const scenario& sc, const solver_QUOLEX3_params& prev,
                                              const solver_QUOLEX3_output& sol, int step) {
    solver_QUOLEX3_params p = prev;
    for (int i = 0; i < 6; ++i) p.xinit[i] = sol.x02[11 + i];
    for (int k = 0; k < 10; ++k) {
        const double* src = solver_QUOLEX3_output_stage_const(&sol, k < 9 ? k + 1 : 9);
        for (int j = 0; j < 17; ++j) p.x0[17 * k + j] = src[j];
    }
    for (int k = 0; k < 10; ++k) closed_loop_stage_parameters(sc, step + 1 + k, p.all_parameters + 5 * k);
    return p;
}

}  // namespace quolex3_scenarios
