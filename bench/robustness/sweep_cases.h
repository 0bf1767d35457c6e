// Random realistic cases for the robustness sweep and the budget benchmark:
// speeds 5 to 40 m/s, throttle, brake and steering requests, slip bounds,
// and guesses that are either the propagated plain guess or a warm start
// (the previous solve's answer shifted by one stage), perturbed by noise of
// one of several sizes. Seeded, so a sweep can be repeated case for case.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "solver_QUOLEX3.h"
#include "tests/common/scenarios.h"

namespace quolex3_robustness {

namespace sc = quolex3_scenarios;

// Relative noise sizes on the guess; 0 is the unperturbed guess.
constexpr double noise_levels[] = {0.0, 1e-3, 1e-2, 1e-1, 0.5, 1.0};
constexpr int n_noise_levels = sizeof(noise_levels) / sizeof(noise_levels[0]);

struct sweep_case {
    int index;
    sc::scenario sc;
    bool warm;         // guess from a previous solve's shifted answer
    int noise;         // index into noise_levels
    solver_QUOLEX3_params params;
};

inline sc::scenario random_scenario(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    sc::scenario s{};
    s.name = "random";
    s.speed = 5.0 + 35.0 * u(rng);
    s.sideslip = 0.04 * (2.0 * u(rng) - 1.0);
    const double lateral = 6.0 * (2.0 * u(rng) - 1.0);  // m/s^2
    s.yaw_rate = lateral / s.speed;
    s.steer_prev = 0.1 * (2.0 * u(rng) - 1.0);
    const double mode = u(rng);
    if (mode < 0.5) {  // driving
        s.throttle = u(rng);
        s.brake = 0.0;
    } else if (mode < 0.8) {  // braking
        s.throttle = 0.0;
        s.brake = u(rng);
    } else {  // both, lightly
        s.throttle = 0.3 * u(rng);
        s.brake = 0.3 * u(rng);
    }
    s.steer = sc::clamp(s.steer_prev + 0.2 * (2.0 * u(rng) - 1.0), -sc::steer_limit, sc::steer_limit);
    s.gain = (8.0 * s.speed + 40.0) * (0.8 + 0.45 * u(rng));
    s.slip_bound = 0.03 + 0.22 * u(rng);
    return s;
}

// Multiplicative-plus-additive noise on the used guess entries (stage 0's
// states come from xinit and are left alone).
inline void perturb_guess(solver_QUOLEX3_params& p, double level, std::mt19937_64& rng) {
    if (level == 0.0) return;
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < SOLVER_QUOLEX3_X0_SIZE; ++i) {
        if (i >= 11 && i < 17) continue;
        p.x0[i] += level * (std::fabs(p.x0[i]) + 0.1) * n(rng);
    }
}

// Case i of the sweep with the given seed; the same (seed, i) gives the same case.
// A warm case runs one solve of the plain case first (through the real
// callback) and shifts its answer, as a closed loop would.
inline sweep_case make_case(uint64_t seed, int i) {
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(i));
    sweep_case c{};
    c.index = i;
    c.sc = random_scenario(rng);
    c.warm = (rng() & 1) != 0;
    c.noise = static_cast<int>(rng() % n_noise_levels);
    c.params = sc::closed_loop_start(c.sc);
    if (c.warm) {
        static solver_QUOLEX3_output out;
        static solver_QUOLEX3_info info;
        out = solver_QUOLEX3_output{};
        info = solver_QUOLEX3_info{};
        const int flag = solver_QUOLEX3_solve(&c.params, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
        if (flag == SOLVER_QUOLEX3_OPTIMAL) c.params = sc::closed_loop_next(c.sc, c.params, out, 0);
        else c.warm = false;
    }
    perturb_guess(c.params, noise_levels[c.noise], rng);
    return c;
}

}  // namespace quolex3_robustness
