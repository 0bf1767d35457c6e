// SPDX-License-Identifier: BSD-2-Clause
// The clock unit: the monotonic counter of the solve timers.
// POSIX: CLOCK_MONOTONIC read as nanoseconds (frequency 1e9). Windows: the
// performance counter with its own frequency. QUOLEX3_USER_CLOCK: the
// application's counter through the hook of solver_QUOLEX3_clock.h.
#include "platform/clock.h"

#include "quolex3_config.h"

#if defined(QUOLEX3_USER_CLOCK)
#include "solver_QUOLEX3_clock.h"
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

namespace quolex3 {
namespace {

#if defined(QUOLEX3_USER_CLOCK)
#ifndef QUOLEX3_USER_CLOCK_BITS
#define QUOLEX3_USER_CLOCK_BITS 64
#endif
static_assert(QUOLEX3_USER_CLOCK_BITS >= 8 && QUOLEX3_USER_CLOCK_BITS <= 64,
              "QUOLEX3_USER_CLOCK_BITS: the width of the counter, 8 to 64");

// Differences are taken modulo 2^bits: a narrower counter may wrap.
constexpr uint64_t counter_mask =
    QUOLEX3_USER_CLOCK_BITS == 64 ? ~uint64_t(0)
                                  : (uint64_t(1) << (QUOLEX3_USER_CLOCK_BITS % 64)) - 1;

int64_t read_frequency() {
    const uint64_t f = solver_QUOLEX3_clock_frequency();
    return f == 0 ? 1 : static_cast<int64_t>(f);
}

int64_t read_counter() { return static_cast<int64_t>(solver_QUOLEX3_clock_ticks()); }

uint64_t elapsed_counts(const timer& t) {
    return (static_cast<uint64_t>(t.stop) - static_cast<uint64_t>(t.start)) & counter_mask;
}
#elif defined(_WIN32)
int64_t read_frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
}

int64_t read_counter() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<int64_t>(c.QuadPart);
}

int64_t elapsed_counts(const timer& t) { return t.stop - t.start; }
#else
constexpr int64_t counts_per_second = 1000000000;

int64_t read_frequency() { return counts_per_second; }

int64_t read_counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * counts_per_second + static_cast<int64_t>(ts.tv_nsec);
}

int64_t elapsed_counts(const timer& t) { return t.stop - t.start; }
#endif

}  // namespace

void timer_start(timer& t) {
    t.frequency = read_frequency();
    t.start = read_counter();
}

double timer_stop(timer& t) {
    t.stop = read_counter();
    return static_cast<double>(elapsed_counts(t)) / static_cast<double>(t.frequency);
}

}  // namespace quolex3
