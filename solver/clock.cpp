// The clock unit: the operating system's monotonic high-resolution counter.
// POSIX: CLOCK_MONOTONIC read as nanoseconds (frequency 1e9). Windows: the
// performance counter with its own frequency.
#include "solver/clock.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

namespace quolex3 {
namespace {

#ifdef _WIN32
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
#else
constexpr int64_t counts_per_second = 1000000000;

int64_t read_frequency() { return counts_per_second; }

int64_t read_counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * counts_per_second + static_cast<int64_t>(ts.tv_nsec);
}
#endif

}  // namespace

void timer_start(timer& t) {
    t.frequency = read_frequency();
    t.start = read_counter();
}

double timer_stop(timer& t) {
    t.stop = read_counter();
    return static_cast<double>(t.stop - t.start) / static_cast<double>(t.frequency);
}

}  // namespace quolex3
