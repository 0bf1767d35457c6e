// SPDX-License-Identifier: BSD-2-Clause
// The timers over the application's clock hook: seconds from the counts and
// the frequency the hook reports, a counter narrower than 64 bits wrapping
// between two readings, and a frequency of 0. Built twice, with the counter
// width QUOLEX3_USER_CLOCK_BITS of 32 and of 64.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "solver_QUOLEX3_clock.h"

namespace {
uint64_t fake_ticks = 0;
uint64_t fake_frequency = 1;
}  // namespace

extern "C" uint64_t solver_QUOLEX3_clock_ticks(void) { return fake_ticks; }
extern "C" uint64_t solver_QUOLEX3_clock_frequency(void) { return fake_frequency; }

namespace {

constexpr int bits = QUOLEX3_USER_CLOCK_BITS;
constexpr uint64_t top = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << (bits % 64)) - 1;

TEST(UserClock, ElapsedSecondsFromTheHook) {
    struct clock_case {
        const char* what;
        uint64_t start, stop, frequency;
        double seconds;
    };
    const clock_case cases[] = {
        {"plain interval", 1000, 4000, 1000, 3.0},
        {"no time", 77, 77, 400000000, 0.0},
        {"cycle counter", 5, 5 + 200000000, 400000000, 0.5},
        {"wraps at the counter width", top - 99, 100, 1000, 0.2},
        {"wraps to zero", top, 0, 1, 1.0},
        {"frequency 0 taken as 1", 10, 25, 0, 15.0},
    };
    for (const clock_case& c : cases) {
        quolex3::timer t;
        fake_frequency = c.frequency;
        fake_ticks = c.start;
        quolex3::timer_start(t);
        fake_ticks = c.stop;
        EXPECT_EQ(quolex3::timer_stop(t), c.seconds) << c.what;
    }
}

TEST(UserClock, FrequencyIsReadAtEachStart) {
    quolex3::timer t;
    fake_frequency = 10;
    fake_ticks = 0;
    quolex3::timer_start(t);
    fake_ticks = 20;
    EXPECT_EQ(quolex3::timer_stop(t), 2.0);
    fake_frequency = 20;
    quolex3::timer_start(t);
    fake_ticks = 60;
    EXPECT_EQ(quolex3::timer_stop(t), 2.0);
}

}  // namespace
