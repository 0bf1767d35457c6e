// SPDX-License-Identifier: BSD-2-Clause
#include "campaign_csv.h"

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


#include "summary.h"

namespace quolex3::closed_loop {

namespace {

// Stores campaign results as CSV text, reads them back and joins the files of several shards into
// one checked campaign. A file is a head line with the campaign's key, a line of column names,
// then one row per run; the row writer and the row parser must agree on the order of the cells.
// Case fields are written with 17 significant digits, so they read back exactly and the merge can
// recompute the key from them. There are two readers: one rejects a file that was cut short, the
// other keeps its complete lines.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// --- CSV ---------------------------------------------------------------------

std::string flags_text(const std::map<int, int>& flags) {
    std::string t;
    // The map is ordered by flag, so equal counts always give equal text: {1: 48, 6: 2} becomes
    // "1:48 6:2". No flags give an empty cell, which parse_flags reads back as an empty map.
    for (const auto& [flag, count] : flags)
        t += (t.empty() ? "" : " ") + std::to_string(flag) + ":" + std::to_string(count);
    return t;
}

int not_optimal(const run_result& r) {
    int n = 0;
    for (const auto& [flag, count] : r.exitflags) n += flag == SOLVER_QUOLEX3_OPTIMAL ? 0 : count;
    return n;
}

namespace {

constexpr const char* csv_header =
    "index,manoeuvre,controller,speed_kmh,amplitude,slip_bound,solves,exitflags,not_optimal,"
    "fallbacks,it_mean,it_max,solve_ms_median,solve_ms_p99,solve_ms_max,peak_sideslip,"
    "peak_yaw_rate,final_speed,yaw_ratio_1000,yaw_ratio_1750,lateral_displacement";
// Must equal the number of names in csv_header; parse_row relies on it before indexing cells 0 to
// 20.
constexpr int csv_columns = 21;

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep)) f.push_back(cell);
    // getline yields no cell after a final separator, so "a,b,," would give three cells instead of
    // four. Rows without criteria end this way and would otherwise fail the column count.
    if (!line.empty() && line.back() == sep) f.emplace_back();
    return f;
}

bool to_double(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // The whole cell must be consumed, so "12x" is refused.
    return *end == '\0';
}

bool to_int(const std::string& s, int& v) {
    double d;
    // Goes through double, so "5.0" passes and "5.5" does not. NaN fails the floor comparison, and
    // the 2e9 limit, below the largest 32-bit int, keeps infinity and oversized values away from
    // the cast.
    if (!to_double(s, d) || d != std::floor(d) || std::fabs(d) > 2e9) return false;
    v = static_cast<int>(d);
    return true;
}

bool parse_flags(const std::string& s, std::map<int, int>& flags) {
    for (const auto& item : split(s, ' ')) {
        const auto colon = item.find(':');
        int flag, count;
        if (colon == std::string::npos || !to_int(item.substr(0, colon), flag) ||
            !to_int(item.substr(colon + 1), count) || count <= 0)
            return false;
        // If a flag is repeated, its last count wins.
        flags[flag] = count;
    }
    return true;
}

bool parse_row(const std::string& line, run_result& r) {
    const auto f = split(line, ',');
    if (f.size() != csv_columns) return false;
    const auto kind = parse_manoeuvre(f[1]);
    if (!kind || (f[2] != "mpc" && f[2] != "open")) return false;
    r.c.kind = *kind;
    r.c.open_loop = f[2] == "open";
    // The same rule as in run_case: the manoeuvre alone decides whether there are criteria. For
    // other manoeuvres the last three cells are not looked at.
    r.has_criteria = r.c.kind == manoeuvre::sine_with_dwell;
    double ms[3] = {0, 0, 0};
    // The not_optimal cell must be a whole number but is then dropped, since not_optimal() derives
    // it from the exit flags.
    int unused;
    // Stops at the first bad cell and can leave r partly filled, so callers discard r when this
    // returns false.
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
    // The file holds milliseconds with six decimals, so times come back rounded to the nanosecond,
    // unlike the doubles written with 17 digits.
    r.time_median = 1e-3 * ms[0];
    r.time_p99 = 1e-3 * ms[1];
    r.time_max = 1e-3 * ms[2];
    return ok;
}

}  // namespace

std::string campaign_csv_head(uint64_t key, int total_cases, int shard, int shards,
                              double duration) {
    char line[128];
    // Shards count from 0 in the program and from 1 in the file: shard 0 of 4 is written as "1/4".
    // The longest possible head is about 110 characters, which fits the buffer.
    std::snprintf(line, sizeof line, "# campaign %016llx cases %d shard %d/%d duration %.17g\n",
                  static_cast<unsigned long long>(key), total_cases, shard + 1, shards, duration);
    return std::string(line) + csv_header + '\n';
}

std::string campaign_csv_row(const run_result& r) {
    char line[1024];
    // The format ends in a comma, so the criteria cells can be appended directly whether filled or
    // empty.
    std::snprintf(line, sizeof line,
                  "%d,%s,%s,%.17g,%.17g,%.17g,%d,%s,%d,%d,%.17g,%d,%.6f,%.6f,%.6f,%.17g,%.17g,"
                  "%.17g,",
                  r.c.index, manoeuvre_name(r.c.kind), r.c.open_loop ? "open" : "mpc",
                  r.c.speed_kmh, r.c.amplitude, r.c.slip_bound, r.solves,
                  flags_text(r.exitflags).c_str(), not_optimal(r), r.fallbacks, r.it_mean,
                  r.it_max, 1e3 * r.time_median, 1e3 * r.time_p99, 1e3 * r.time_max,
                  r.peak_sideslip, r.peak_yaw_rate, r.final_speed);
    std::string text = line;
    if (r.has_criteria) {
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g", r.criteria.yaw_ratio_1000,
                      r.criteria.yaw_ratio_1750, r.criteria.lateral_displacement);
        text += line;
    } else {
        // Together with the comma already written, these two leave three empty cells and keep the
        // row at 21 columns.
        text += ",,";
    }
    return text + '\n';
}

std::string campaign_csv_text(const std::vector<run_result>& results, uint64_t key,
                              int total_cases, int shard, int shards, double duration) {
    std::string text = campaign_csv_head(key, total_cases, shard, shards, duration);
    for (const auto& r : results) text += campaign_csv_row(r);
    return text;
}

std::string write_campaign_csv(const std::string& path, const std::vector<run_result>& results,
                               uint64_t key, int total_cases, int shard, int shards,
                               double duration) {
    return write_file(path, campaign_csv_text(results, key, total_cases, shard, shards, duration));
}

namespace {

// A line without its end, CR LF as well as LF (a file from another system).
// A last line without its end is a file cut short: `cut` is set.
bool read_line(std::istream& in, std::string& line, bool& cut) {
    if (!std::getline(in, line)) return false;
    // getline sets eof only when it reaches the end without finding a newline. After a properly
    // ended last line it stays clear, and the next call simply fails.
    cut = in.eof();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool read_line(std::istream& in, std::string& line) {
    bool cut = false;
    return read_line(in, line, cut);
}

// The first line: "# campaign <key> cases <n> shard <i>/<n> duration <s>",
// nothing after it.
bool parse_head(const std::string& line, campaign_file& file, int& shard, int& shards) {
    // %llx needs exactly this type, and uint64_t may be a different one of the same size.
    unsigned long long key = 0;
    int used = 0;
    // %n stores the characters consumed and does not count towards the 5 conversions. Comparing it
    // with the line's length is what rejects trailing text.
    if (std::sscanf(line.c_str(), "# campaign %llx cases %d shard %d/%d duration %lf%n", &key,
                    &file.total_cases, &shard, &shards, &file.duration, &used) != 5 ||
        used != static_cast<int>(line.size()))
        return false;
    file.key = key;
    return true;
}

}  // namespace

bool read_campaign_csv(const std::string& path, campaign_file& file, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int shard = 0, shards = 0;
    bool cut = false;
    if (!read_line(f, line, cut) || !parse_head(line, file, shard, shards)) {
        error = path + ": not a campaign CSV (no '# campaign' first line)";
        return false;
    }
    if (file.total_cases <= 0) {
        error = path + ": a campaign of no cases";
        return false;
    }
    const auto truncated = [&] {
        error = path + ": cut short (the last line has no line end)";
        return false;
    };
    if (cut) return truncated();
    if (!read_line(f, line, cut) || line != csv_header) {
        error = path + ": unexpected column header";
        return false;
    }
    if (cut) return truncated();
    for (int number = 3; read_line(f, line, cut); ++number) {
        // A row cut inside a number could still parse, as another number.
        if (cut) return truncated();
        run_result r;
        // The index must lie in [0, total_cases). Repeated or absent indexes are left to
        // merge_campaign_files, as one shard's file rightly has gaps.
        if (!parse_row(line, r) || r.c.index < 0 || r.c.index >= file.total_cases) {
            error = path + ":" + std::to_string(number) + ": malformed row";
            return false;
        }
        // Rows are appended, so the caller should pass a campaign_file with no results in it.
        file.results.push_back(r);
    }
    return true;
}

bool read_partial_campaign_csv(const std::string& path, campaign_file& file, int& shard,
                               int& shards, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream all;
    all << f.rdbuf();
    std::string text = all.str();
    // Drops whatever follows the last newline: "a\nb\nc" becomes "a\nb\n". Without any newline the
    // text becomes empty and is refused below as not a campaign CSV.
    text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    std::istringstream in(text);
    std::string line;
    if (!read_line(in, line) || !parse_head(line, file, shard, shards) || !read_line(in, line) ||
        line != csv_header) {
        error = path + ": not a campaign CSV";
        return false;
    }
    // Undoes the + 1 of campaign_csv_head, so the caller gets the numbering of
    // campaign_settings::shard.
    shard -= 1;
    for (int number = 3; read_line(in, line); ++number) {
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
    whole = campaign_file{};
    whole.key = files.front().key;
    whole.total_cases = files.front().total_cases;
    whole.duration = files.front().duration;
    for (const auto& f : files) {
        // The negated equality also refuses a NaN duration, which is not equal even to itself.
        if (f.key != whole.key || f.total_cases != whole.total_cases ||
            !(f.duration == whole.duration)) {
            error = "the files come from different campaigns";
            return false;
        }
        whole.results.insert(whole.results.end(), f.results.begin(), f.results.end());
    }
    // Both the gap check and the key below need the rows in case order, whatever order the files
    // came in.
    std::sort(whole.results.begin(), whole.results.end(),
              [](const run_result& a, const run_result& b) { return a.c.index < b.c.index; });
    for (size_t i = 0; i < whole.results.size(); ++i) {
        // At the first mismatch the previous row was in place, so the index either repeats it or
        // skips ahead. Indexes 0, 1, 1 report case 1 as present twice; 0, 1, 3 report case 2 as
        // missing.
        if (whole.results[i].c.index != static_cast<int>(i)) {
            const bool twice = i > 0 && whole.results[i].c.index == whole.results[i - 1].c.index;
            error = "case " + std::to_string(twice ? whole.results[i].c.index : static_cast<int>(i)) +
                    (twice ? " is in more than one file" : " is in no file");
            return false;
        }
    }
    // The loop cannot see cases missing from the end: with rows 0 to 9 out of 12 cases, case 10 is
    // the first one reported.
    if (static_cast<int>(whole.results.size()) != whole.total_cases) {
        error = "case " + std::to_string(whole.results.size()) + " is in no file";
        return false;
    }
    // The fingerprint again, from the rows' own case fields: a row edited by
    // hand (its speed, its manoeuvre) no longer matches it.
    std::vector<campaign_case> cases;
    cases.reserve(whole.results.size());
    for (const auto& r : whole.results) cases.push_back(r.c);
    // The key covers the case fields and the duration, not the measured results.
    if (campaign_key(cases, whole.duration) != whole.key) {
        error = "the rows' cases do not match the campaign's fingerprint (edited rows?)";
        return false;
    }
    return true;
}

}  // namespace quolex3::closed_loop
