/*
 * Expands campaign settings into a numbered list of runs, simulates this shard's part of it on a
 * pool of threads, and turns the results into CSV text, a text table and a gnuplot picture. Data
 * flows from campaign_cases through run_case into run_result rows, which campaign_csv_text writes
 * and read_campaign_csv parses back, so shard files can be merged and summarised like a fresh run.
 * The case index ties it together: it picks the shard, orders the results and lets the merge find
 * gaps and duplicates. The CSV column order is shared by the header, the row format, the row
 * parser and the plot script, and these must change together.
 */
#include "campaign.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "report.h"

namespace quolex3::demo {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Value of the sampled signal at time T (linear between samples); NaN
// outside the rows.
double at_time(const std::vector<sample_row>& rows, const std::vector<double>& v, double T) {
    // The empty test must come first, since front() and back() need at least one row. Times
    // outside the rows give NaN instead of an extrapolated value.
    if (rows.empty() || T < rows.front().t || T > rows.back().t) return nan;
    size_t i = 0;
    while (i + 1 < rows.size() && rows[i + 1].t <= T) ++i;
    // T is exactly the last sample time here, so there is no next row to interpolate towards.
    if (i + 1 == rows.size()) return v[i];
    // The loop stopped with rows[i].t <= T < rows[i + 1].t, so the divisor is above zero even if
    // earlier rows share a time. With samples at 1.0 and 1.2 and T = 1.05, w is 0.25.
    const double w = (T - rows[i].t) / (rows[i + 1].t - rows[i].t);
    return v[i] + w * (v[i + 1] - v[i]);
}

}  // namespace

// Integrates twice in one pass: yaw rate to heading, then the sideways part of the speed to
// position. The result has one entry per row and starts at 0; empty rows give an empty vector.
std::vector<double> lateral_positions(const std::vector<sample_row>& rows) {
    std::vector<double> y(rows.size(), 0.0);
    double heading = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& a = rows[i - 1].state;
        const auto& b = rows[i].state;
        const double h = rows[i].t - rows[i - 1].t;
        // The heading at the start of the step is kept because the position rule below needs the
        // direction at both ends of the interval.
        const double previous_heading = heading;
        heading += 0.5 * h * (a[5] + b[5]);
        // The direction of travel is heading plus sideslip, so each end contributes speed times
        // the sine of that sum. At 20 m/s and a constant direction of 0.1 rad, a 0.05 s step adds
        // about 0.1 m.
        y[i] = y[i - 1] + 0.5 * h * (a[4] * std::sin(previous_heading + a[3]) +
                                     b[4] * std::sin(heading + b[3]));
    }
    return y;
}

// Finds the signed yaw rate peak in one pass over the rows, then samples the yaw rate and the
// integrated lateral position at fixed times through at_time.
dwell_criteria sine_with_dwell_criteria(const std::vector<sample_row>& rows,
                                        const driver_settings& d) {
    dwell_criteria c;
    // Half a sine period after the start the steering changes sign: at 0.5 Hz that is 1 s after
    // d.start.
    const double sign_change = d.start + 0.5 / d.sine_frequency;
    const double end_of_steer = manoeuvre_end(d);
    std::vector<double> yaw(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        yaw[i] = rows[i].state[5];
        // Magnitudes are compared but the signed value is stored, so the ratios below keep their
        // sign. Samples before the sign change are left out, however large they are.
        if (rows[i].t >= sign_change && std::fabs(yaw[i]) > std::fabs(c.peak_yaw_rate))
            c.peak_yaw_rate = yaw[i];
    }
    // Both ratios depend on the later of the two times. A run that stops 1.5 s after the steer
    // gives NaN for both, although the first could have been sampled.
    const bool covered = !rows.empty() && rows.back().t >= end_of_steer + 1.75;
    c.yaw_ratio_1000 = covered ? at_time(rows, yaw, end_of_steer + 1.0) / c.peak_yaw_rate : nan;
    c.yaw_ratio_1750 = covered ? at_time(rows, yaw, end_of_steer + 1.75) / c.peak_yaw_rate : nan;
    // Not tied to covered: this time may be reached even when the ratio times are not, and at_time
    // returns NaN by itself if it isn't.
    c.lateral_displacement =
        std::fabs(at_time(rows, lateral_positions(rows), d.start + lateral_displacement_time));
    return c;
}

// A NaN ratio compares false, so a run that ended too early counts as not meeting the criteria.
// The ratios are signed and have only an upper limit: -0.5 passes.
bool yaw_criteria_met(const dwell_criteria& c) {
    return c.yaw_ratio_1000 <= yaw_ratio_1000_limit && c.yaw_ratio_1750 <= yaw_ratio_1750_limit;
}

// --- cases -------------------------------------------------------------------

namespace {

// splitmix64: the same numbers on every platform.
struct rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly; scaling by 2^-53 then
    // cannot round up to 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    // Only the smallest and largest entries matter, not their order or what lies between. The list
    // must not be empty, as both iterators are dereferenced. A list of one value returns that
    // value but still uses up a draw.
    double between(const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *lo + uniform() * (*hi - *lo);
    }
};

// Adds the same point twice, controller first. As the list grows only through here, controller
// runs have even indices and their open-loop twins the odd index after.
void add_pair(std::vector<campaign_case>& cases, campaign_case c) {
    c.index = static_cast<int>(cases.size());
    c.open_loop = false;
    cases.push_back(c);
    c.index += 1;
    c.open_loop = true;
    cases.push_back(c);
}

}  // namespace

std::vector<campaign_case> campaign_cases(const campaign_settings& s) {
    std::vector<campaign_case> cases;
    if (s.random_draws > 0) {
        rng r{s.seed};
        for (int i = 0; i < s.random_draws; ++i) {
            campaign_case c;
            // The four draws are separate statements so that their order is fixed: kind, speed,
            // amplitude, slip bound. Reordering them, or adding a draw in between, changes every
            // case a given seed produces. The manoeuvre list must not be empty because of the
            // modulo.
            c.kind = s.manoeuvres[r.next() % s.manoeuvres.size()];
            c.speed_kmh = r.between(s.speeds_kmh);
            c.amplitude = r.between(s.amplitude_scales) * default_amplitude(c.kind);
            c.slip_bound = r.between(s.slip_bounds);
            add_pair(cases, c);
        }
        return cases;
    }
    // The nesting order decides each case's index, and through it the sharding and the campaign
    // key. The default lists give 3 * 4 * 4 * 1 = 48 points, so 96 cases.
    for (manoeuvre m : s.manoeuvres)
        for (double speed : s.speeds_kmh)
            for (double scale : s.amplitude_scales)
                for (double slip : s.slip_bounds) {
                    campaign_case c;
                    c.kind = m;
                    c.speed_kmh = speed;
                    c.amplitude = scale * default_amplitude(m);
                    c.slip_bound = slip;
                    add_pair(cases, c);
                }
    return cases;
}

uint64_t campaign_key(const std::vector<campaign_case>& cases, double duration) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the fields' bytes
    // Each byte is xored in before the multiplication, so the result depends on the order of the
    // bytes as well as their values.
    const auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    };
    mix(&duration, sizeof duration);
    for (const auto& c : cases) {
        // The fields are copied into plain arrays because hashing the struct itself would take in
        // its padding bytes, whose content is not defined, and equal lists could then get
        // different keys.
        const int fields[3] = {c.index, static_cast<int>(c.kind), c.open_loop ? 1 : 0};
        const double values[3] = {c.speed_kmh, c.amplitude, c.slip_bound};
        mix(fields, sizeof fields);
        mix(values, sizeof values);
    }
    return h;
}

// --- runs --------------------------------------------------------------------

simulation_settings case_settings(const campaign_case& c, const campaign_settings& s) {
    simulation_settings sim;
    sim.driver.kind = c.kind;
    // From km/h to m/s: 90 becomes 25.
    sim.driver.set_speed = c.speed_kmh / 3.6;
    sim.driver.amplitude = c.amplitude;
    sim.mpc.slip_bound = c.slip_bound;
    sim.mpc.timeout = s.timeout;
    sim.open_loop = c.open_loop;
    // The driver must be filled in before this line, since manoeuvre_end reads it. A manoeuvre
    // ending at 2.4 s gives ceil(2.4) + 3 = 6 s, which leaves more than the 1.75 s after the steer
    // that the yaw ratios need.
    sim.duration = s.duration > 0 ? s.duration : std::ceil(manoeuvre_end(sim.driver)) + 3.0;
    return sim;
}

// Simulates one case and condenses its rows into a run_result; the rows themselves are dropped on
// return. The workspace stays the caller's and must not be in use by another run at the same time.
run_result run_case(const campaign_case& c, const campaign_settings& s,
                    solver_QUOLEX3_workspace* ws) {
    simulation_settings sim = case_settings(c, s);
    sim.workspace = ws;
    const auto rows = run_closed_loop(sim);
    const solve_summary sum = summarise(rows);
    run_result r;
    r.c = c;
    r.peak_sideslip = sum.peak_sideslip;
    r.peak_yaw_rate = sum.peak_yaw_rate;
    r.final_speed = sum.final_speed;
    // In open loop the solver figures keep their zero defaults and the flag map stays empty, which
    // the CSV writes as an empty cell.
    if (!c.open_loop) {
        r.solves = sum.solves;
        r.exitflags = sum.exitflags;
        r.fallbacks = sum.fallbacks;
        r.it_max = sum.it_max;
        long iterations = 0;
        for (const auto& row : rows) iterations += row.step.iterations;
        r.it_mean = rows.empty() ? 0 : static_cast<double>(iterations) / rows.size();
        r.time_median = sum.time_median;
        r.time_p99 = sum.time_p99;
        r.time_max = sum.time_max;
    }
    if (c.kind == manoeuvre::sine_with_dwell) {
        r.has_criteria = true;
        // Takes sim.driver, not the case, because the criteria need the start and frequency that
        // the simulation actually ran with.
        r.criteria = sine_with_dwell_criteria(rows, sim.driver);
    }
    return r;
}

std::vector<run_result> run_campaign(const campaign_settings& s, int threads,
                                     const std::function<void(int, int)>& progress) {
    std::vector<campaign_case> mine;
    for (const auto& c : campaign_cases(s))
        if (c.index % s.shards == s.shard) mine.push_back(c);
    const int total = static_cast<int>(mine.size());
    // Sized up front so that each worker writes only the slots it has claimed. No lock is needed
    // for the results, and they stay in case order whichever thread finishes first.
    std::vector<run_result> results(mine.size());
    std::atomic<int> next{0};
    std::mutex m;
    std::condition_variable cv;
    int done = 0;

    const auto worker = [&] {
        // One workspace per thread, initialised once and reused for every case that thread takes.
        auto ws = std::make_unique<solver_QUOLEX3_workspace>();
        solver_QUOLEX3_workspace_init(ws.get());
        // The atomic increment hands each index to exactly one worker. Threads take the next case
        // when free, so long runs do not hold up a fixed share of the work.
        for (int i = next++; i < total; i = next++) {
            results[i] = run_case(mine[i], s, ws.get());
            // done changes under the mutex that the waiting thread holds while testing it, so a
            // completion cannot slip in between its test and its sleep.
            std::lock_guard<std::mutex> lock(m);
            ++done;
            cv.notify_one();
        }
    };
    std::vector<std::thread> pool;
    // No more threads than cases, but at least one: with no cases that single worker finds nothing
    // to claim and ends.
    const int n = std::max(1, std::min(threads, total));
    for (int t = 0; t < n; ++t) pool.emplace_back(worker);
    // -1 differs from any count, so the first wait returns at once and progress is called before
    // any case has to finish. It also lets a shard without cases report 0 of 0 and leave the loop.
    int reported = -1;
    for (;;) {
        std::unique_lock<std::mutex> lock(m);
        // Waits for a change of the count, not for each step: if three runs finish during one
        // callback, the next call reports them together.
        cv.wait(lock, [&] { return done != reported; });
        reported = done;
        // Released before the callback, so that slow output does not block workers that want to
        // count a finished run.
        lock.unlock();
        if (progress) progress(reported, total);
        if (reported == total) break;
    }
    // The last worker may still be inside its final notification when done reaches total. The
    // mutex, the condition variable and the results are locals captured by reference, so every
    // thread must end before this function returns.
    for (auto& t : pool) t.join();
    return results;
}

// --- CSV ---------------------------------------------------------------------

namespace {

// read_campaign_csv accepts only this exact text, so renaming or moving a column makes existing
// files unreadable. The plot script addresses columns by number, counted from 1.
constexpr const char* csv_header =
    "index,manoeuvre,controller,speed_kmh,amplitude,slip_bound,solves,exitflags,not_optimal,"
    "fallbacks,it_mean,it_max,solve_ms_median,solve_ms_p99,solve_ms_max,peak_sideslip,"
    "peak_yaw_rate,final_speed,yaw_ratio_1000,yaw_ratio_1750,lateral_displacement";
constexpr int csv_columns = 21;

// Flags come out in ascending order, as in "0:2 1:118". The space separator keeps the whole map
// inside one CSV cell.
std::string flags_text(const std::map<int, int>& flags) {
    std::string t;
    for (const auto& [flag, count] : flags)
        t += (t.empty() ? "" : " ") + std::to_string(flag) + ":" + std::to_string(count);
    return t;
}

int not_optimal(const run_result& r) {
    int n = 0;
    for (const auto& [flag, count] : r.exitflags) n += flag == SOLVER_QUOLEX3_OPTIMAL ? 0 : count;
    return n;
}

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep)) f.push_back(cell);
    // getline yields no cell after a final separator, so "a," would give one field instead of two.
    // Rows without criteria end in empty cells and would otherwise miss the column count.
    if (!line.empty() && line.back() == sep) f.emplace_back();
    return f;
}

// The whole cell must be a number: "1.5x" fails. strtod also reads "nan", so criteria that were
// not reached survive a round trip through the file.
bool to_double(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0';
}

bool to_int(const std::string& s, int& v) {
    double d;
    // NaN fails the floor comparison and infinity the range test. The bound of 2e9 lies below the
    // largest 32-bit int, which keeps the cast defined.
    if (!to_double(s, d) || d != std::floor(d) || std::fabs(d) > 2e9) return false;
    v = static_cast<int>(d);
    return true;
}

// Reverses flags_text. An empty cell splits into no items and gives an empty map, which is how
// open-loop rows read back.
bool parse_flags(const std::string& s, std::map<int, int>& flags) {
    for (const auto& item : split(s, ' ')) {
        const auto colon = item.find(':');
        int flag, count;
        if (colon == std::string::npos || !to_int(item.substr(0, colon), flag) ||
            !to_int(item.substr(colon + 1), count) || count <= 0)
            return false;
        flags[flag] = count;
    }
    return true;
}

// Fills r from one line and returns false on a malformed one, in which case r may be partly filled
// and must be dropped.
bool parse_row(const std::string& line, run_result& r) {
    const auto f = split(line, ',');
    // Checked before any cell is read, since the indices below run up to 20.
    if (f.size() != csv_columns) return false;
    const auto kind = parse_manoeuvre(f[1]);
    if (!kind || (f[2] != "mpc" && f[2] != "open")) return false;
    r.c.kind = *kind;
    r.c.open_loop = f[2] == "open";
    // Set from the manoeuvre, not from whether the last three cells hold anything; for other
    // manoeuvres those cells are not looked at.
    r.has_criteria = r.c.kind == manoeuvre::sine_with_dwell;
    double ms[3] = {0, 0, 0};
    // Takes the not_optimal column, which only has to be a number: the count is worked out again
    // from the exit flags whenever it is needed.
    int unused;
    const bool ok = to_int(f[0], r.c.index) && to_double(f[3], r.c.speed_kmh) &&
                    to_double(f[4], r.c.amplitude) && to_double(f[5], r.c.slip_bound) &&
                    to_int(f[6], r.solves) && parse_flags(f[7], r.exitflags) &&
                    to_int(f[8], unused) && to_int(f[9], r.fallbacks) &&
                    to_double(f[10], r.it_mean) && to_int(f[11], r.it_max) &&
                    to_double(f[12], ms[0]) && to_double(f[13], ms[1]) &&
                    to_double(f[14], ms[2]) && to_double(f[15], r.peak_sideslip) &&
                    to_double(f[16], r.peak_yaw_rate) && to_double(f[17], r.final_speed) &&
                    (!r.has_criteria || (to_double(f[18], r.criteria.yaw_ratio_1000) &&
                                         to_double(f[19], r.criteria.yaw_ratio_1750) &&
                                         to_double(f[20], r.criteria.lateral_displacement)));
    // The file holds milliseconds, run_result seconds.
    r.time_median = 1e-3 * ms[0];
    r.time_p99 = 1e-3 * ms[1];
    r.time_max = 1e-3 * ms[2];
    return ok;
}

}  // namespace

std::string campaign_csv_text(const std::vector<run_result>& results, uint64_t key,
                              int total_cases, int shard, int shards) {
    std::string text;
    char line[1024];
    // Shards are counted from 0 in the program and from 1 in the file: shard 0 of 4 is written as
    // 1/4.
    std::snprintf(line, sizeof line, "# campaign %016llx cases %d shard %d/%d\n",
                  static_cast<unsigned long long>(key), total_cases, shard + 1, shards);
    text += line;
    text += csv_header;
    text += '\n';
    for (const auto& r : results) {
        // 17 significant digits bring a double back exactly, so a merged file holds the same
        // values as a direct run. The solve times are rounded to 1e-6 ms. The format ends in a
        // comma because three more cells follow, filled or empty.
        std::snprintf(line, sizeof line,
                      "%d,%s,%s,%.17g,%.17g,%.17g,%d,%s,%d,%d,%.17g,%d,%.6f,%.6f,%.6f,%.17g,%.17g,"
                      "%.17g,",
                      r.c.index, manoeuvre_name(r.c.kind), r.c.open_loop ? "open" : "mpc",
                      r.c.speed_kmh, r.c.amplitude, r.c.slip_bound, r.solves,
                      flags_text(r.exitflags).c_str(), not_optimal(r), r.fallbacks, r.it_mean,
                      r.it_max, 1e3 * r.time_median, 1e3 * r.time_p99, 1e3 * r.time_max,
                      r.peak_sideslip, r.peak_yaw_rate, r.final_speed);
        text += line;
        if (r.has_criteria) {
            std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g", r.criteria.yaw_ratio_1000,
                          r.criteria.yaw_ratio_1750, r.criteria.lateral_displacement);
            text += line;
        } else {
            text += ",,";
        }
        text += '\n';
    }
    return text;
}

std::string write_campaign_csv(const std::string& path, const std::vector<run_result>& results,
                               uint64_t key, int total_cases, int shard, int shards) {
    return write_file(path, campaign_csv_text(results, key, total_cases, shard, shards));
}

namespace {

// A line without its end, CR LF as well as LF (a file from another system).
bool read_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

// Rows are appended to file.results, so pass a fresh campaign_file. On failure it keeps what was
// read up to the bad line.
bool read_campaign_csv(const std::string& path, campaign_file& file, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    unsigned long long key = 0;
    int shard = 0, shards = 0;
    // All four numbers must be present, but the shard position is not stored: the merge judges
    // completeness by the case indices.
    if (!read_line(f, line) ||
        std::sscanf(line.c_str(), "# campaign %llx cases %d shard %d/%d", &key, &file.total_cases,
                    &shard, &shards) != 4) {
        error = path + ": not a campaign CSV (no '# campaign' first line)";
        return false;
    }
    file.key = key;
    if (!read_line(f, line) || line != csv_header) {
        error = path + ": unexpected column header";
        return false;
    }
    // Starts at 3 because two lines have been read already, so the number in the error is the line
    // an editor shows.
    for (int number = 3; read_line(f, line); ++number) {
        run_result r;
        if (!parse_row(line, r) || r.c.index < 0 || r.c.index >= file.total_cases) {
            error = path + ":" + std::to_string(number) + ": malformed row";
            return false;
        }
        file.results.push_back(r);
    }
    return true;
}

bool merge_campaign_files(const std::vector<campaign_file>& files, campaign_file& whole,
                          std::string& error) {
    if (files.empty()) {
        error = "no files to merge";
        return false;
    }
    // Clears the output before the files are read, so whole must not be an element of files.
    whole = campaign_file{};
    whole.key = files.front().key;
    whole.total_cases = files.front().total_cases;
    for (const auto& f : files) {
        if (f.key != whole.key || f.total_cases != whole.total_cases) {
            error = "the files come from different campaigns";
            return false;
        }
        whole.results.insert(whole.results.end(), f.results.begin(), f.results.end());
    }
    std::sort(whole.results.begin(), whole.results.end(),
              [](const run_result& a, const run_result& b) { return a.c.index < b.c.index; });
    // After sorting, case i must sit at position i. Indices 0, 1, 1 fail at position 2 with case 1
    // reported twice; 0, 1, 3 fail there with case 2 missing.
    for (size_t i = 0; i < whole.results.size(); ++i) {
        if (whole.results[i].c.index != static_cast<int>(i)) {
            const bool twice = i > 0 && whole.results[i].c.index == whole.results[i - 1].c.index;
            error = "case " + std::to_string(twice ? whole.results[i].c.index : static_cast<int>(i)) +
                    (twice ? " is in more than one file" : " is in no file");
            return false;
        }
    }
    // The loop above cannot see cases missing at the end. With 5 rows of 6 it passes, and the size
    // 5 is also the index of the first missing case.
    if (static_cast<int>(whole.results.size()) != whole.total_cases) {
        error = "case " + std::to_string(whole.results.size()) + " is in no file";
        return false;
    }
    return true;
}

// --- summary -----------------------------------------------------------------

namespace {

// Running totals for one manoeuvre with one kind of control, filled by add. worst_run points into
// the caller's results, so a group must not outlive them.
struct group_summary {
    int runs = 0, solves = 0, fallbacks = 0, it_max = 0;
    // Weighting by solves gives the mean over all solves, not over runs: means of 10 over 100
    // solves and 20 over 300 combine to 7000 / 400 = 17.5.
    double iterations = 0;                    // sum over runs of it_mean * solves
    std::map<int, int> exitflags;
    double worst_p99 = 0, peak_sideslip = 0, peak_yaw_rate = 0;
    int criteria_runs = 0, yaw_failed = 0, displacement_short = 0;
    // NaN stands for "no value yet". larger and smaller replace it with the first real value,
    // where a plain std::max would hold on to it because comparisons with NaN are false.
    double worst_ratio_1000 = -nan, worst_ratio_1750 = -nan, least_displacement = nan;
    const run_result* worst_run = nullptr;    // largest yaw ratio at 1.0 s
};

// max/min that keep the first non-NaN value.
double larger(double a, double b) { return std::isnan(a) || b > a ? b : a; }
double smaller(double a, double b) { return std::isnan(a) || b < a ? b : a; }

void add(group_summary& g, const run_result& r) {
    g.runs += 1;
    g.solves += r.solves;
    g.fallbacks += r.fallbacks;
    g.it_max = std::max(g.it_max, r.it_max);
    g.iterations += r.it_mean * r.solves;
    for (const auto& [flag, count] : r.exitflags) g.exitflags[flag] += count;
    g.worst_p99 = std::max(g.worst_p99, r.time_p99);
    g.peak_sideslip = std::max(g.peak_sideslip, r.peak_sideslip);
    g.peak_yaw_rate = std::max(g.peak_yaw_rate, r.peak_yaw_rate);
    if (!r.has_criteria) return;
    const auto& c = r.criteria;
    g.criteria_runs += 1;
    g.yaw_failed += yaw_criteria_met(c) ? 0 : 1;
    // Written as "not at least the minimum" so that a NaN displacement also counts as short.
    g.displacement_short += c.lateral_displacement >= lateral_displacement_min ? 0 : 1;
    // Has to run before the worst ratio is updated below: the test asks whether this run would
    // change it. On a tie the earlier run stays.
    if (!g.worst_run || larger(g.worst_ratio_1000, c.yaw_ratio_1000) != g.worst_ratio_1000)
        g.worst_run = &r;
    g.worst_ratio_1000 = larger(g.worst_ratio_1000, c.yaw_ratio_1000);
    g.worst_ratio_1750 = larger(g.worst_ratio_1750, c.yaw_ratio_1750);
    g.least_displacement = smaller(g.least_displacement, c.lateral_displacement);
}

}  // namespace

std::string format_campaign_summary(const std::vector<run_result>& results) {
    // The pair sorts by manoeuvre and then false before true, so the controller's line comes right
    // above the open-loop one.
    std::map<std::pair<int, bool>, group_summary> groups;
    // r must be a reference: add keeps its address for the worst-run lines further down.
    for (const auto& r : results) add(groups[{static_cast<int>(r.c.kind), r.c.open_loop}], r);

    std::ostringstream o;
    char line[512];
    std::snprintf(line, sizeof line, "%-16s %-5s %5s %8s  %-22s %10s %8s %9s %8s %8s %8s %7s %8s %9s\n",
                  "manoeuvre", "ctrl", "runs", "solves", "exit flags (count)", "it mean/max",
                  "p99 ms", "sideslip", "yaw rate", "yaw1.00", "yaw1.75", "lat m", "yaw fail", "lat short");
    o << line;
    for (const auto& [key, g] : groups) {
        const bool open = key.second;
        const std::string flags = open ? "-" : flags_text(g.exitflags);
        char its[32] = "-", p99[32] = "-";
        if (!open) {
            std::snprintf(its, sizeof its, "%.1f/%d", g.solves ? g.iterations / g.solves : 0.0,
                          g.it_max);
            std::snprintf(p99, sizeof p99, "%.3f", 1e3 * g.worst_p99);
        }
        // The field widths repeat those of the heading above; change both or the columns drift
        // apart.
        std::snprintf(line, sizeof line, "%-16s %-5s %5d %8d  %-22s %10s %8s %9.4f %8.3f",
                      manoeuvre_name(static_cast<manoeuvre>(key.first)), open ? "open" : "mpc",
                      g.runs, g.solves, flags.c_str(), its, p99, g.peak_sideslip, g.peak_yaw_rate);
        o << line;
        if (g.criteria_runs > 0) {
            std::snprintf(line, sizeof line, " %8.3f %8.3f %7.2f %8d %9d\n",
                          g.worst_ratio_1000, g.worst_ratio_1750, g.least_displacement,
                          g.yaw_failed, g.displacement_short);
        } else {
            std::snprintf(line, sizeof line, " %8s %8s %7s %8s %9s\n", "-", "-", "-", "-", "-");
        }
        o << line;
    }
    o << "sideslip, yaw rate: largest |value| of any run (rad, rad/s); yaw1.00, yaw1.75: largest "
         "yaw rate\nratio 1.0 s and 1.75 s after the end of steer (limits "
      << yaw_ratio_1000_limit << ", " << yaw_ratio_1750_limit
      << "); lat m: least lateral displacement\n"
         "1.07 s after the steer begins (at least "
      << lateral_displacement_min
      << " m); yaw fail, lat short: runs outside those limits;\n"
         "p99 ms: worst run's p99 solve time.\n";
    for (const auto& [key, g] : groups) {
        // Set only for groups with criteria, so other manoeuvres get no such line.
        if (!g.worst_run) continue;
        const auto& w = *g.worst_run;
        std::snprintf(line, sizeof line,
                      "worst %s run, %s: case %d, %.1f km/h, amplitude %.4f rad, slip bound %.3f "
                      "rad\n",
                      manoeuvre_name(w.c.kind), key.second ? "open loop" : "with the controller",
                      w.c.index, w.c.speed_kmh, w.c.amplitude, w.c.slip_bound);
        o << line;
    }
    int fallbacks = 0;
    for (const auto& [key, g] : groups) fallbacks += g.fallbacks;
    if (fallbacks > 0) o << "samples on the shifted previous plan: " << fallbacks << '\n';
    return o.str();
}

// --- picture -----------------------------------------------------------------

namespace {

// In gnuplot a single-quoted string takes backslashes literally and a doubled quote as one quote,
// so it's becomes 'it''s'.
std::string gp_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string plot_campaign(const std::string& csv_path, const std::string& script_path,
                          const std::string& png_path, const std::string& title, manoeuvre m,
                          double slip_bound) {
    std::ostringstream g;
    // Columns of the CSV: 2 manoeuvre, 3 controller, 4 speed, 5 amplitude,
    // 6 slip bound, 16 peak sideslip, 19 yaw rate ratio 1.0 s. Other runs
    // get an undefined amplitude, so they neither show nor scale the axes.
    const auto panel = [&](const char* ctrl, int column, const std::string& label) {
        // Relies on the script variables f, m, slip and marker, so it may be called only after the
        // preamble below has been written.
        g << "set title " << gp_quoted(label + (ctrl[0] == 'o' ? ", open loop" : ", with the controller"))
          << "\nplot f using 4:((strcol(2) eq m && strcol(3) eq '" << ctrl
          << "' && abs($6 - slip) < 1e-12) ? $5 : 1/0):" << column
          << " with points pt 5 ps marker lc palette notitle\n";
    };
    const bool dwell = m == manoeuvre::sine_with_dwell;
    char slip[64];
    // Written with the same 17 digits as the CSV, so both read back as the same number; the small
    // tolerance in the filter only absorbs rounding.
    std::snprintf(slip, sizeof slip, "%.17g", slip_bound);
    // The stats lines come first because the axes depend on them: with a single speed of 80 km/h
    // the range would have no width, so it is set to 70 to 90. Sine with dwell gets twice the
    // height for a second row of panels.
    g << "set terminal pngcairo size 1200," << (dwell ? 900 : 450) << " font 'Sans,10'\n"
      << "set output " << gp_quoted(png_path) << "\n"
      << "set datafile separator ','\n"
      << "f = " << gp_quoted(csv_path) << "\n"
      << "m = " << gp_quoted(manoeuvre_name(m)) << "\n"
      << "slip = " << slip << "\n"
      << "stats f using ((strcol(2) eq m) ? $4 : 1/0) nooutput name 'V'\n"
      << "stats f using ((strcol(2) eq m) ? $5 : 1/0) nooutput name 'A'\n"
      << "marker = V_records > 400 ? 1.2 : 3\n"
      << "if (V_min == V_max) { set xrange [V_min - 10 : V_max + 10] }\n"
      << "if (A_min == A_max) { set yrange [0.8 * A_min : 1.2 * A_max + 0.01] }\n"
      << "set xlabel 'speed (km/h)'\n"
      << "set ylabel 'steering amplitude (rad)'\n"
      << "set offsets graph 0.06, graph 0.06, graph 0.08, graph 0.08\n"
      << "set grid\n"
      << "set palette defined (0 '#1a9850', 0.35 '#fee08b', 1 '#d73027')\n"
      << "set multiplot layout " << (dwell ? 2 : 1) << ",2 title " << gp_quoted(title) << "\n"
      << "set cbrange [0:0.8]\n"
      << "set cblabel 'peak |sideslip| (rad)'\n";
    panel("open", 16, "peak sideslip");
    panel("mpc", 16, "peak sideslip");
    if (dwell) {
        // The ratio can be negative and has its own limit, so colour range and palette are set
        // anew before the second row. The middle colour sits at the limit for the 1.0 s ratio.
        g << "set cbrange [-0.2:1.2]\n"
          << "set palette defined (-0.2 '#1a9850', " << yaw_ratio_1000_limit
          << " '#fee08b', 1.2 '#d73027')\n"
          << "set cblabel 'yaw rate / its peak'\n";
        panel("open", 19, "yaw rate 1.0 s after the steer");
        panel("mpc", 19, "yaw rate 1.0 s after the steer");
    }
    g << "unset multiplot\n";
    return render_png(script_path, g.str(), png_path);
}

}  // namespace quolex3::demo
