// SPDX-License-Identifier: BSD-2-Clause
// Monotonic high-resolution clock: the solve timers' platform service.
#pragma once

#include <cstdint>

namespace quolex3 {

// A timer holds the counter at start and stop and the counter frequency
// (counts per second). Only elapsed differences are used.
struct timer {
    int64_t start = 0;
    int64_t stop = 0;
    int64_t frequency = 1;
};

// Reads the frequency and the counter into t.start.
void timer_start(timer& t);

// Reads the counter into t.stop and returns the elapsed seconds since start.
double timer_stop(timer& t);

}  // namespace quolex3
