/*
 * Condenses the rows of a run into solver and vehicle figures and turns them into console text, a
 * CSV file and a PNG plot. summarise reduces the rows to one record, which the two format
 * functions print; format_summary ends with the line of format_vehicle. The CSV and the gnuplot
 * script both reach the disk through write_file. The plot picks its curves from the CSV by column
 * number, so the CSV must exist first and its column order is tied to the script. Functions that
 * write files return an error text, empty on success, and no state is kept between calls.
 */
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quolex3::demo {

namespace {

// The larger of a and b, NaN when either is: a peak must not hide a NaN.
double max_or_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

// Ascending with NaN last: a strict weak order even with NaN in the data, and
// the largest value (the reported max) is NaN when any is.
bool less_nan_last(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

// The values must already be sorted. An empty vector gives 0, which also keeps n / 2 - 1 from
// wrapping around in the unsigned type.
double median_of_sorted(const std::vector<double>& v) {
    if (v.empty()) return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double percentile_of_sorted(const std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    // For 250 values and q = 0.99 the rank is ceil(247.5) = 248, the element at index 247. The
    // clamp below keeps the rank within 1 and the size, whatever the rounding of the product.
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

solve_summary summarise(const std::vector<sample_row>& rows) {
    solve_summary s;
    s.solves = static_cast<int>(rows.size());
    // The defaults of the record stand for an empty run; front() and back() below need at least
    // one row.
    if (rows.empty()) return s;
    std::vector<double> its, times;
    double feval = 0, total = 0;
    for (const auto& r : rows) {
        ++s.exitflags[r.step.exitflag];
        // Iteration counts are kept as doubles so that they can share median_of_sorted, where an
        // even number of rows can give a half.
        its.push_back(r.step.iterations);
        times.push_back(r.step.solvetime);
        feval += r.step.fevalstime;
        total += r.step.solvetime;
        s.fallbacks += r.step.fallback ? 1 : 0;
        // The state indices follow the CSV columns: 3 is the sideslip, 4 the speed and 5 the yaw
        // rate.
        s.peak_sideslip = max_or_nan(s.peak_sideslip, std::fabs(r.state[3]));
        s.peak_yaw_rate = max_or_nan(s.peak_yaw_rate, std::fabs(r.state[5]));
    }
    std::sort(its.begin(), its.end());
    // A plain < is no valid order for std::sort once a NaN is present, hence the comparison that
    // puts NaN last.
    std::sort(times.begin(), times.end(), less_nan_last);
    s.it_min = static_cast<int>(its.front());
    s.it_max = static_cast<int>(its.back());
    s.it_median = median_of_sorted(its);
    s.time_median = median_of_sorted(times);
    s.time_p99 = percentile_of_sorted(times, 0.99);
    s.time_max = times.back();
    // A total of zero, or a NaN total, fails the comparison and reports 0 instead of dividing.
    s.feval_share = total > 0 ? feval / total : 0;
    s.final_speed = rows.back().state[4];
    return s;
}

std::string format_summary(const solve_summary& s) {
    std::ostringstream o;
    char line[256];
    o << "solves: " << s.solves << "\nexit flags:";
    for (const auto& [flag, count] : s.exitflags) o << "  " << flag << ": " << count;
    o << '\n';
    // %g prints a whole median without decimals and keeps the half of one such as 12.5.
    std::snprintf(line, sizeof line, "iterations: min %d  median %g  max %d\n", s.it_min,
                  s.it_median, s.it_max);
    o << line;
    std::snprintf(line, sizeof line, "solve time: median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                  1e3 * s.time_median, 1e3 * s.time_p99, 1e3 * s.time_max);
    o << line;
    std::snprintf(line, sizeof line, "model evaluation: %.1f %% of the solve time\n",
                  100 * s.feval_share);
    o << line;
    if (s.fallbacks > 0) o << "samples on the shifted previous plan: " << s.fallbacks << '\n';
    o << format_vehicle(s);
    return o.str();
}

std::string format_vehicle(const solve_summary& s) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "vehicle: peak |sideslip| %.4f rad, peak |yaw rate| %.3f rad/s, final speed "
                  "%.2f m/s\n",
                  s.peak_sideslip, s.peak_yaw_rate, s.final_speed);
    return line;
}

std::string write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot write " + path + ": " + std::strerror(errno);
    // Cleared so that a code left by an earlier call is not reported as the reason of this
    // failure.
    errno = 0;
    // fwrite may only fill the buffer; the flush makes a full disk show up here.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int write_errno = errno;
    // Closed even after a failed write, to release the handle. fclose can change errno, so the
    // code of the write is saved before it.
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return {};
    // If the writing went well the close failed, and errno is its code. A code of 0 falls back to
    // a general text.
    const int e = written ? errno : write_errno;
    return "cannot write " + path + ": " + (e ? std::strerror(e) : "write error");
}

std::string csv_text(const std::vector<sample_row>& rows) {
    // plot_png addresses these columns by position, counted from 1: steering_request is 4,
    // steering 7 and solvetime 16. Inserting or moving a column means changing the script as well.
    std::string text =
        "t,throttle_request,brake_request,steering_request,throttle,brake,steering,"
        "previous_steering,wheel_speed_front,wheel_speed_rear,sideslip,speed,yaw_rate,"
        "exitflag,iterations,solvetime,fevalstime,pobj,fallback\n";
    char line[512];
    for (const auto& r : rows) {
        const auto& x = r.state;
        const auto& u = r.step.applied;
        // 17 significant digits let a double be read back exactly. The 13 such fields take at most
        // 24 characters each, 312 in all, so a row fits the buffer with the rest.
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

// Asks the shell whether the program is on the PATH, without starting it.
bool gnuplot_available() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

namespace {

// Single quotes inside a gnuplot string literal.
std::string quoted(const std::string& s) {
    // A quote inside is doubled: it's becomes 'it''s'.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// The shell has no escape inside single quotes, so each quote closes the string, adds an escaped
// one and reopens it: it's becomes 'it'\''s'. Spaces and dollar signs pass unchanged.
std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string plot_png(const std::string& csv_path, const std::string& script_path,
                     const std::string& png_path, const std::string& title) {
    std::ostringstream g;
    // The columnhead setting makes gnuplot take the first CSV line as titles, not data. In the
    // last panel 1/0 is undefined and draws nothing, so only samples whose exit flag is not 1 get
    // a red point.
    g << "set terminal pngcairo size 1000,1400 font 'Sans,10'\n"
      << "set output " << quoted(png_path) << "\n"
      << "set datafile separator ','\n"
      << "set key autotitle columnhead\n"
      << "set grid\n"
      << "set xlabel 'time (s)'\n"
      << "set key top right\n"
      << "set lmargin 12\n"
      << "set multiplot layout 5,1 title " << quoted(title) << "\n"
      << "f = " << quoted(csv_path) << "\n"
      << "set ylabel 'steering (rad)'\n"
      << "plot f using 1:4 with lines lw 2 dt 2 lc rgb '#888888' title 'requested', \\\n"
      << "     f using 1:7 with lines lw 2 lc rgb '#1f77b4' title 'applied'\n"
      << "set ylabel 'yaw rate (rad/s)'\n"
      << "plot f using 1:13 with lines lw 2 lc rgb '#d62728' title 'yaw rate'\n"
      << "set ylabel 'sideslip (rad)'\n"
      << "plot f using 1:11 with lines lw 2 lc rgb '#2ca02c' title 'sideslip'\n"
      << "set ylabel 'speed (m/s)'\n"
      << "plot f using 1:12 with lines lw 2 lc rgb '#9467bd' title 'speed'\n"
      << "set ylabel 'solve time (ms)'\n"
      << "plot f using 1:($16*1e3) with impulses lc rgb '#1f77b4' title 'solve time', \\\n"
      << "     f using 1:($14 != 1 ? $16*1e3 : 1/0) with points pt 7 ps 1.2 lc rgb '#d62728' "
         "title 'exit flag not 1'\n"
      << "unset multiplot\n";
    return render_png(script_path, g.str(), png_path);
}

std::string render_png(const std::string& script_path, const std::string& script,
                       const std::string& png_path) {
    if (auto e = write_file(script_path, script); !e.empty()) return e;
    const std::string cmd = "gnuplot " + shell_quoted(script_path);
    // On POSIX systems this is the wait status, not the plain exit code: an exit code of 1 shows
    // up as 256 in the message.
    const int status = std::system(cmd.c_str());
    if (status != 0) {
        // Removed so that a partial image, or one from an earlier run, is not taken for the result
        // of this script.
        std::remove(png_path.c_str());
        return "gnuplot failed on " + script_path + " (status " + std::to_string(status) + ")";
    }
    // gnuplot can exit 0 without a usable image (a full disk): check the signature.
    char head[8] = {};
    std::FILE* f = std::fopen(png_path.c_str(), "rb");
    // A file that cannot be opened or is shorter than 8 bytes counts as no image, and the file is
    // closed before any removal.
    const bool png = f && std::fread(head, 1, sizeof head, f) == sizeof head &&
                     std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    if (f) std::fclose(f);
    if (png) return {};
    std::remove(png_path.c_str());
    return "cannot write " + png_path + ": gnuplot produced no PNG image";
}

}  // namespace quolex3::demo
