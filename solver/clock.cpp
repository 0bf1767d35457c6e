// The clock unit: CLOCK_MONOTONIC read as nanoseconds, frequency 1e9.
#include "solver/clock.h"

#include <time.h>

namespace quolex3 {
namespace {

constexpr int64_t counts_per_second = 1000000000;

int64_t read_counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * counts_per_second + static_cast<int64_t>(ts.tv_nsec);
}

}  // namespace

void timer_start(timer& t) {
    t.frequency = counts_per_second;
    t.start = read_counter();
}

double timer_stop(timer& t) {
    t.stop = read_counter();
    return static_cast<double>(t.stop - t.start) / static_cast<double>(t.frequency);
}

}  // namespace quolex3
