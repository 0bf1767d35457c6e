// SPDX-License-Identifier: BSD-2-Clause
#include "summary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quolex3::closed_loop {

namespace {

// The larger of a and b, NaN when either is: a peak must not hide a NaN.
double max_or_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

// Ascending with NaN last: a strict weak order even with NaN in the data, and
// the largest value (the reported max) is NaN when any is.
bool less_nan_last(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

double median_of_sorted(const std::vector<double>& v) {
    // An empty list gives 0 and keeps n / 2 - 1 below from wrapping around.
    if (v.empty()) return 0;
    const size_t n = v.size();
    // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double percentile_of_sorted(const std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    // This is the nearest-rank method, which returns a value from the data without interpolating.
    // For 250 times and q = 0.99, 247.5 rounds up to rank 248, at index 247. The clamp below keeps
    // the rank between 1 and the size.
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

solve_summary summarise(const std::vector<sample_row>& rows) {
    solve_summary s;
    s.solves = static_cast<int>(rows.size());
    // The front and back reads below need at least one row.
    if (rows.empty()) return s;
    std::vector<double> its, times;
    double feval = 0, total = 0;
    for (const auto& r : rows) {
        ++s.exitflags[r.step.exitflag];
        its.push_back(r.step.iterations);
        times.push_back(r.step.solvetime);
        feval += r.step.fevalstime;
        total += r.step.solvetime;
        s.fallbacks += r.step.fallback ? 1 : 0;
        s.peak_sideslip = max_or_nan(s.peak_sideslip, std::fabs(r.state[3]));
        s.peak_yaw_rate = max_or_nan(s.peak_yaw_rate, std::fabs(r.state[5]));
    }
    std::sort(its.begin(), its.end());
    // Plain < is no valid ordering once a NaN is present, and std::sort requires one. Iteration
    // counts come from integers and need no such care.
    std::sort(times.begin(), times.end(), less_nan_last);
    s.it_min = static_cast<int>(its.front());
    s.it_max = static_cast<int>(its.back());
    s.it_median = median_of_sorted(its);
    s.time_median = median_of_sorted(times);
    s.time_p99 = percentile_of_sorted(times, 0.99);
    s.time_max = times.back();
    // The test avoids dividing by zero in an open-loop run, where the times are all 0. It also
    // turns a NaN total into a share of 0.
    s.feval_share = total > 0 ? feval / total : 0;
    // This is the speed at the start of the last sample, since rows hold states from before each
    // plant step.
    s.final_speed = rows.back().state[4];
    return s;
}

namespace {

// Opens path for writing, truncated, without following a symbolic link at
// its name (one planted in the output folder would redirect the write).
std::FILE* open_for_writing(const std::string& path) {
#if defined(O_NOFOLLOW)
    // With O_NOFOLLOW a symbolic link as the last part of the path makes open fail with ELOOP,
    // which write_file reports separately. Links in parent folders are still followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // A failed fdopen doesn't take over the descriptor, so it would leak here; after success
    // fclose releases it.
    if (!f) ::close(fd);
    return f;
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

}  // namespace

std::string write_file(const std::string& path, const std::string& text) {
    std::FILE* f = open_for_writing(path);
    if (!f && errno == ELOOP) return "cannot write " + path + ": a symbolic link, not followed";
    if (!f) return "cannot write " + path + ": " + std::strerror(errno);
    // A short write may leave errno untouched. Clearing it first lets that case read as "write
    // error" instead of an older, unrelated reason.
    errno = 0;
    // Flushing here brings out errors of buffered data while their errno can still be saved.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int write_errno = errno;
    // The close runs even after a failed write so that the stream is released, and it may change
    // errno, hence the copy above. It can also fail by itself, which counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return {};
    const int e = written ? errno : write_errno;
    return "cannot write " + path + ": " + (e ? std::strerror(e) : "write error");
}

std::string csv_text(const std::vector<sample_row>& rows) {
    std::string text =
        "t,throttle_request,brake_request,steering_request,throttle,brake,steering,"
        "previous_steering,wheel_speed_front,wheel_speed_rear,sideslip,speed,yaw_rate,"
        "exitflag,iterations,solvetime,fevalstime,pobj,fallback\n";
    char line[512];
    for (const auto& r : rows) {
        const auto& x = r.state;
        const auto& u = r.step.applied;
        // The field order must match the header text above. 17 significant digits let a double be
        // read back exactly, while the times are cut to 9. A %.17g field takes at most 24
        // characters, so the 13 of them with their commas use up to 325 of the 512 bytes.
        std::snprintf(line, sizeof line,
                      "%.2f,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,"
                      "%.17g,%d,%d,%.9g,%.9g,%.17g,%d\n",
                      r.t, r.request.throttle, r.request.brake, r.request.steering, u[0], u[1],
                      u[2], x[0], x[1], x[2], x[3], x[4], x[5], r.step.exitflag,
                      r.step.iterations, r.step.solvetime, r.step.fevalstime, r.step.pobj,
                      r.step.fallback ? 1 : 0);
        text += line;
    }
    return text;
}

std::string write_csv(const std::string& path, const std::vector<sample_row>& rows) {
    return write_file(path, csv_text(rows));
}

}  // namespace quolex3::closed_loop
