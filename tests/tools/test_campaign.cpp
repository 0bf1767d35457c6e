// SPDX-License-Identifier: BSD-2-Clause
// The closed-loop campaign: the sine-with-dwell criteria on trajectories
// with known answers, the case list, results independent of the thread
// count and of sharding, the merge's checks, and the program's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quolex3_closed_loop.h"
#include "campaign_report.h"
#include "report.h"
#include "run_process.h"

namespace {

namespace cl = quolex3::closed_loop;
namespace fs = std::filesystem;

// --- criteria on known trajectories -----------------------------------------

// Rows every 20 ms over [0, duration) at constant speed and sideslip with
// the given yaw rate.
std::vector<cl::sample_row> trace(double duration, double speed, double sideslip,
                                    const std::function<double(double)>& yaw_rate) {
    std::vector<cl::sample_row> rows;
    for (int i = 0; i * cl::sample_time < duration; ++i) {
        cl::sample_row r{};
        r.t = i * cl::sample_time;
        r.state = {0, 0, 0, sideslip, speed, yaw_rate(r.t)};
        rows.push_back(r);
    }
    return rows;
}

// A constant yaw rate from the start drives the car on a circle:
// y = v / w (1 - cos w t), shifted by the sideslip angle.
TEST(DwellCriteria, LateralPositionOnACircle) {
    const double v = 20, w = 0.4, beta = 0.05;
    const auto rows = trace(3.0, v, beta, [&](double) { return w; });
    const auto y = cl::lateral_positions(rows);
    ASSERT_EQ(y.size(), rows.size());
    EXPECT_EQ(y[0], 0.0);
    for (size_t i = 0; i < rows.size(); i += 25) {
        const double t = rows[i].t;
        const double exact = v / w * (std::cos(beta) - std::cos(w * t + beta));
        EXPECT_NEAR(y[i], exact, 1e-3 * (1 + std::fabs(exact))) << "t = " << t;
    }
}

// The default manoeuvre: start 1 s, 0.7 Hz, dwell 0.5 s; the steer changes
// sign at 1 + 0.5 / 0.7 s and ends at 1 + 1 / 0.7 + 0.5 s.
const cl::driver_settings dwell_driver{};
const double sign_change = 1.0 + 0.5 / 0.7;
const double end_of_steer = 1.0 + 1.0 / 0.7 + 0.5;

using knots = std::vector<std::pair<double, double>>;  // (t, yaw rate)

// Linear between the knots, constant after the last one.
double piecewise(const knots& k, double t) {
    if (t <= k.front().first) return k.front().second;
    for (size_t i = 1; i < k.size(); ++i)
        if (t <= k[i].first) {
            const double w = (t - k[i - 1].first) / (k[i].first - k[i - 1].first);
            return k[i - 1].second + w * (k[i].second - k[i - 1].second);
        }
    return k.back().second;
}

struct yaw_case {
    const char* name;
    double duration;  // s of trace
    knots after;      // yaw rate from its peak -0.5 rad/s at 2 s on
    bool met;
};

void PrintTo(const yaw_case& c, std::ostream* os) { *os << c.name; }

class DwellYawRatio : public ::testing::TestWithParam<yaw_case> {};

// Every trace starts with a larger first lobe (+0.8 rad/s) before the sign
// change that must not count as the peak; the peak is -0.5 rad/s at 2 s.
// The traces are linear between knots, so the samples' interpolation is
// exact and the ratios are the trace's own values over -0.5.
TEST_P(DwellYawRatio, RatiosToThePeakAfterTheSignChange) {
    const auto& c = GetParam();
    knots k = {{1.0, 0.0}, {1.36, 0.8}, {sign_change, 0.0}, {2.0, -0.5}};
    k.insert(k.end(), c.after.begin(), c.after.end());
    const auto rows = trace(c.duration, 22.2, 0.0, [&](double t) { return piecewise(k, t); });
    const auto got = cl::sine_with_dwell_criteria(rows, dwell_driver);
    EXPECT_NEAR(got.peak_yaw_rate, -0.5, 1e-12);
    if (c.duration < end_of_steer + 1.75) {
        EXPECT_TRUE(std::isnan(got.yaw_ratio_1000));
        EXPECT_TRUE(std::isnan(got.yaw_ratio_1750));
    } else {
        EXPECT_NEAR(got.yaw_ratio_1000, piecewise(k, end_of_steer + 1.0) / -0.5, 1e-12);
        EXPECT_NEAR(got.yaw_ratio_1750, piecewise(k, end_of_steer + 1.75) / -0.5, 1e-12);
    }
    EXPECT_EQ(cl::yaw_criteria_met(got), c.met);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, DwellYawRatio,
    ::testing::Values(
        // Settles fast: both ratios 0.
        yaw_case{"settles", 6.0, {{3.5, 0.0}}, true},
        // Linear to 0 at 5 s: 0.357 at 1.0 s (limit 0.35), 0.107 at 1.75 s.
        yaw_case{"slow_at_1s", 6.0, {{5.0, 0.0}}, false},
        // Just inside at 1.0 s (0.34), then a plateau: 0.24 at 1.75 s (limit 0.2).
        yaw_case{"slow_at_1_75s", 6.0, {{3.5, -0.17}, {3.94, -0.17}, {4.2, -0.12}}, false},
        // Also settled at 1.0 s to 0.34 and at 1.75 s to 0.19: met.
        yaw_case{"just_inside", 6.0, {{3.5, -0.17}, {3.94, -0.17}, {4.2, -0.095}}, true},
        // A spin: the yaw rate stays at its peak.
        yaw_case{"spins", 6.0, {}, false},
        // The run ends before 1.75 s after the steer: not measured, not met.
        yaw_case{"too_short", end_of_steer + 1.5, {{3.5, 0.0}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// On a real run: the open-loop spin fails the yaw criteria, the controller
// keeps the default manoeuvre at 60 km/h well inside them, and both move
// the car sideways by the same amount at 1.07 s (the controller has not yet
// intervened).
TEST(DwellCriteria, OpenLoopSpinsAndTheControllerRecovers) {
    cl::campaign_settings s;
    cl::campaign_case c;
    c.speed_kmh = 80;
    c.open_loop = true;
    const auto open = cl::run_case(c, s, nullptr);
    c.speed_kmh = 60;
    const auto mild_open = cl::run_case(c, s, nullptr);
    c.open_loop = false;
    const auto mild = cl::run_case(c, s, nullptr);
    ASSERT_TRUE(open.has_criteria);
    EXPECT_GT(open.criteria.yaw_ratio_1000, 0.9);
    EXPECT_FALSE(cl::yaw_criteria_met(open.criteria));
    EXPECT_TRUE(cl::yaw_criteria_met(mild.criteria));
    EXPECT_LT(mild.criteria.yaw_ratio_1000, 0.1);
    EXPECT_GT(mild.criteria.lateral_displacement, 1.0);
    EXPECT_NEAR(mild.criteria.lateral_displacement, mild_open.criteria.lateral_displacement, 1e-6);
}

// --- the case list -----------------------------------------------------------

TEST(CampaignCases, GridPairsEveryPointWithItsOpenLoop) {
    cl::campaign_settings s;
    s.manoeuvres = {cl::manoeuvre::step_steer, cl::manoeuvre::sine_with_dwell};
    s.speeds_kmh = {60, 100};
    s.amplitude_scales = {0.5, 1.0, 1.5};
    s.slip_bounds = {0.05, 0.1};
    const auto cases = cl::campaign_cases(s);
    ASSERT_EQ(cases.size(), 2u * 2 * 3 * 2 * 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].index, static_cast<int>(i));
        EXPECT_EQ(cases[i].open_loop, i % 2 == 1);
    }
    for (size_t i = 0; i < cases.size(); i += 2) {
        const auto &a = cases[i], &b = cases[i + 1];
        EXPECT_TRUE(a.kind == b.kind && a.speed_kmh == b.speed_kmh &&
                    a.amplitude == b.amplitude && a.slip_bound == b.slip_bound);
    }
    // The amplitude scales the manoeuvre's own default.
    EXPECT_EQ(cases[0].kind, cl::manoeuvre::step_steer);
    EXPECT_EQ(cases[0].amplitude, 0.5 * cl::default_amplitude(cl::manoeuvre::step_steer));
    EXPECT_EQ(cases[2].slip_bound, 0.1);
    EXPECT_EQ(cases.back().speed_kmh, 100);
    EXPECT_EQ(cases.back().amplitude, 1.5 * cl::default_amplitude(cl::manoeuvre::sine_with_dwell));
}

TEST(CampaignCases, RandomDrawIsSeededAndInsideTheRanges) {
    cl::campaign_settings s;
    s.random_draws = 200;
    s.seed = 7;
    s.speeds_kmh = {120, 50, 80};
    s.amplitude_scales = {0.5, 1.5};
    s.slip_bounds = {0.08};
    const auto a = cl::campaign_cases(s);
    const auto b = cl::campaign_cases(s);
    s.seed = 8;
    const auto other = cl::campaign_cases(s);
    ASSERT_EQ(a.size(), 400u);
    int kinds[3] = {0, 0, 0}, differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].speed_kmh, b[i].speed_kmh);
        EXPECT_EQ(a[i].amplitude, b[i].amplitude);
        differ += a[i].speed_kmh != other[i].speed_kmh;
        EXPECT_GE(a[i].speed_kmh, 50);
        EXPECT_LT(a[i].speed_kmh, 120);
        const double scale = a[i].amplitude / cl::default_amplitude(a[i].kind);
        EXPECT_GE(scale, 0.5 - 1e-12);
        EXPECT_LE(scale, 1.5 + 1e-12);
        EXPECT_EQ(a[i].slip_bound, 0.08);
        ++kinds[static_cast<int>(a[i].kind)];
    }
    EXPECT_GT(differ, 300);
    for (int n : kinds) EXPECT_GT(n, 80) << "each manoeuvre drawn";
    EXPECT_NE(cl::campaign_key(a, 0), cl::campaign_key(other, 0));
    EXPECT_NE(cl::campaign_key(a, 0), cl::campaign_key(a, 4.0));
}

// --- threads and shards ------------------------------------------------------

// A small campaign: two manoeuvres at two speeds, with and without the
// controller, eight runs just long enough for the sine-with-dwell criteria.
cl::campaign_settings small_campaign() {
    cl::campaign_settings s;
    s.duration = 4.8;
    s.manoeuvres = {cl::manoeuvre::sine_with_dwell, cl::manoeuvre::step_steer};
    s.speeds_kmh = {70, 110};
    s.amplitude_scales = {1.0};
    return s;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Everything but the solve times, bit for bit.
void expect_same_results(const std::vector<cl::run_result>& a,
                         const std::vector<cl::run_result>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i], &y = b[i];
        SCOPED_TRACE("case " + std::to_string(x.c.index));
        EXPECT_EQ(x.c.index, y.c.index);
        EXPECT_EQ(x.c.open_loop, y.c.open_loop);
        EXPECT_EQ(x.solves, y.solves);
        EXPECT_EQ(x.exitflags, y.exitflags);
        EXPECT_EQ(x.fallbacks, y.fallbacks);
        EXPECT_EQ(x.it_max, y.it_max);
        const double xs[] = {x.c.speed_kmh, x.c.amplitude, x.it_mean, x.peak_sideslip,
                             x.peak_yaw_rate, x.final_speed, x.criteria.yaw_ratio_1000,
                             x.criteria.yaw_ratio_1750, x.criteria.lateral_displacement};
        const double ys[] = {y.c.speed_kmh, y.c.amplitude, y.it_mean, y.peak_sideslip,
                             y.peak_yaw_rate, y.final_speed, y.criteria.yaw_ratio_1000,
                             y.criteria.yaw_ratio_1750, y.criteria.lateral_displacement};
        for (size_t j = 0; j < std::size(xs); ++j) EXPECT_TRUE(same_bits(xs[j], ys[j])) << "field " << j;
    }
}

// The campaign's results are the same whatever the number of threads, and
// those of the library's static workspace (one run after the other).
TEST(Campaign, SameResultsForAnyThreadCount) {
    const auto s = small_campaign();
    const auto one = cl::run_campaign(s, 1);
    ASSERT_EQ(one.size(), 8u);
    for (const auto& r : one) EXPECT_TRUE(r.c.open_loop || r.solves == 240) << r.c.index;
    const auto cases = cl::campaign_cases(s);
    expect_same_results({cl::run_case(cases[2], s, nullptr)}, {one[2]});
    for (int threads : {3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        int last = -1, calls = 0;
        const auto results = cl::run_campaign(s, threads, [&](int done, int total) {
            EXPECT_EQ(total, 8);
            EXPECT_GT(done, last);
            last = done;
            ++calls;
        });
        EXPECT_EQ(last, 8);
        EXPECT_GE(calls, 2);
        expect_same_results(results, one);
    }
}

fs::path scratch(const std::string& name) {
    const auto dir = quolex3_test::private_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Shard CSVs written, read back and merged give the whole campaign and its
// summary (solve times aside).
TEST(Campaign, MergedShardsAreTheWhole) {
    const auto dir = scratch("campaign_shards");
    auto s = small_campaign();
    const auto cases = cl::campaign_cases(s);
    const uint64_t key = cl::campaign_key(cases, s.duration);
    const auto whole = cl::run_campaign(s, 4);
    std::vector<cl::campaign_file> files(3);
    for (int i = 0; i < 3; ++i) {
        s.shard = i;
        s.shards = 3;
        const auto part = cl::run_campaign(s, 3);
        EXPECT_EQ(part.size(), i < 2 ? 3u : 2u);
        const auto path = (dir / ("shard" + std::to_string(i) + ".csv")).string();
        ASSERT_EQ(cl::write_campaign_csv(path, part, key, 8, i, 3, s.duration), "");
        std::string error;
        ASSERT_TRUE(cl::read_campaign_csv(path, files[i], error)) << error;
    }
    cl::campaign_file merged;
    std::string error;
    ASSERT_TRUE(cl::merge_campaign_files({files[2], files[0], files[1]}, merged, error)) << error;
    EXPECT_EQ(merged.key, key);
    expect_same_results(merged.results, whole);

    const auto without_times = [](std::vector<cl::run_result> v) {
        for (auto& r : v) r.time_median = r.time_p99 = r.time_max = 0;
        return cl::format_campaign_summary(v);
    };
    EXPECT_EQ(without_times(merged.results), without_times(whole));
    EXPECT_NE(without_times(whole).find("sine-with-dwell  mpc"), std::string::npos);
}

// For any number of shards, every case is in exactly one shard, in case
// order, and the shards' expected solves are within one run of each other
// (round robin over the cases gave the even shards no controller run).
TEST(Campaign, ShardsAreBalancedByExpectedSolves) {
    cl::campaign_settings grid;  // three manoeuvres of different lengths
    cl::campaign_settings draw = grid;
    draw.random_draws = 37;
    draw.seed = 5;
    cl::campaign_settings tiny = small_campaign();  // fewer cases than shards
    tiny.speeds_kmh = {90};
    tiny.manoeuvres = {cl::manoeuvre::brake_in_turn};
    for (const auto* base : {&grid, &draw, &tiny}) {
        const auto cases = cl::campaign_cases(*base);
        long longest = 0;
        for (const auto& c : cases) longest = std::max(longest, cl::expected_solves(c, *base));
        ASSERT_GT(longest, 0);
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(std::to_string(cases.size()) + " cases, " + std::to_string(n) + " shards");
            std::vector<int> seen(cases.size(), 0);
            long least = -1, most = 0;
            for (int k = 0; k < n; ++k) {
                auto s = *base;
                s.shard = k;
                s.shards = n;
                long solves = 0;
                int previous = -1;
                for (const auto& c : cl::shard_cases(cases, s)) {
                    EXPECT_GT(c.index, previous);
                    previous = c.index;
                    ++seen.at(c.index);
                    solves += cl::expected_solves(c, s);
                }
                least = least < 0 ? solves : std::min(least, solves);
                most = std::max(most, solves);
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(cases.size()));
            EXPECT_LE(most - least, longest);
        }
    }
    // The default grid splits evenly: the two halves of 48 runs, 6800 solves each.
    auto half = grid;
    half.shards = 2;
    for (half.shard = 0; half.shard < 2; ++half.shard) {
        long solves = 0;
        const auto mine = cl::shard_cases(cl::campaign_cases(half), half);
        for (const auto& c : mine) solves += cl::expected_solves(c, half);
        EXPECT_EQ(mine.size(), 48u);
        EXPECT_EQ(solves, 6800);
    }
}

// A merge refuses what is not one whole campaign, and rows whose case
// fields no longer give the campaign's fingerprint.
TEST(Campaign, MergeRefusesIncompleteOrMixedFiles) {
    cl::campaign_file a, b, other;
    std::vector<cl::campaign_case> cases(3);
    for (int i = 0; i < 3; ++i) cases[i].index = i;
    a.key = b.key = cl::campaign_key(cases, 0);
    other.key = a.key + 1;
    a.total_cases = b.total_cases = other.total_cases = 3;
    for (int i : {0, 2}) a.results.emplace_back().c = cases[i];
    b.results.emplace_back().c = cases[1];
    other.results = b.results;
    cl::campaign_file faster = a, turned = a, longer = b;
    faster.results[0].c.speed_kmh += 1;
    turned.results[1].c.kind = cl::manoeuvre::step_steer;
    longer.duration = 5;
    struct merge_case {
        std::vector<cl::campaign_file> files;
        std::string error;  // empty: merges
    };
    const merge_case table[] = {
        {{a, b}, ""},
        {{a}, "case 1 is in no file"},
        {{b}, "case 0 is in no file"},
        {{a, b, b}, "case 1 is in more than one file"},
        {{a, other}, "different campaigns"},
        {{a, longer}, "different campaigns"},
        {{faster, b}, "do not match the campaign's fingerprint"},
        {{turned, b}, "do not match the campaign's fingerprint"},
        {{}, "no files"},
    };
    for (const auto& c : table) {
        cl::campaign_file whole;
        std::string error;
        const bool ok = cl::merge_campaign_files(c.files, whole, error);
        EXPECT_EQ(ok, c.error.empty()) << c.error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

std::string crlf(const std::string& text) {
    std::string t;
    for (char c : text) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return t;
}

TEST(Campaign, ReadRefusesForeignFiles) {
    const auto dir = scratch("campaign_read");
    const std::vector<cl::run_result> none;
    ASSERT_EQ(cl::write_campaign_csv((dir / "good.csv").string(), none, 1, 2, 0, 1, 0), "");
    const std::string good = quolex3_test::slurp(dir / "good.csv");
    const std::string row = "0,step-steer,mpc,80,0.05,0.1,100,1:100,0,0,20,25,1,1,1,0.1,0.2,22,,,\n";
    const std::string dwell_row =
        "0,sine-with-dwell,mpc,80,0.12,0.1,100,1:100,0,0,20,25,1,1,1,0.1,0.2,22,0.1,0.05,"
        "2.2271053872356861\n";
    const auto cut = [](const std::string& t, size_t n) { return t.substr(0, t.size() - n); };
    const std::string no_cases = "# campaign 0000000000000001 cases 0 shard 1/1 duration 0\n" +
                                 good.substr(good.find('\n') + 1);
    struct read_case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: reads
    };
    const read_case table[] = {
        {"header only", good, nullptr},
        {"a row", good + row, nullptr},
        {"CR LF line ends", crlf(good + row), nullptr},
        {"trajectory CSV", "t,throttle_request\n0,1\n", "not a campaign CSV"},
        {"short row", good + "0,step-steer,mpc\n", ":3: malformed row"},
        {"unknown manoeuvre", good + "0,slalom" + row.substr(12), "malformed row"},
        {"index beyond the campaign", good + "5" + row.substr(1), "malformed row"},
        {"bad exit flags", good + "0,step-steer,mpc,80,0.05,0.1,100,1-100,0,0,20,25,1,1,1,0.1,0.2,22,,,\n",
         "malformed row"},
        // A file cut short: inside the last number (which still parses), at
        // the end of a line without its line end, inside the header.
        {"cut inside the last number", good + cut(dwell_row, 6), "cut short"},
        {"cut before the last line end", good + cut(row, 1), "cut short"},
        {"cut before the header's line end", cut(good, 1), "cut short"},
        {"no cases", no_cases, "a campaign of no cases"},
        {"no duration (an older file)", "# campaign 0000000000000001 cases 2 shard 1/1\n" +
                                            good.substr(good.find('\n') + 1),
         "not a campaign CSV"},
    };
    for (const auto& c : table) {
        const auto path = dir / "case.csv";
        std::ofstream(path) << c.text;
        cl::campaign_file f;
        std::string error;
        const bool ok = cl::read_campaign_csv(path.string(), f, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.name << ": " << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        } else {
            EXPECT_EQ(f.key, 1u);
            EXPECT_EQ(f.total_cases, 2);
        }
    }
    // The row's fields, as written.
    std::ofstream(dir / "row.csv") << crlf(good + row);
    cl::campaign_file f;
    std::string error;
    ASSERT_TRUE(cl::read_campaign_csv((dir / "row.csv").string(), f, error)) << error;
    ASSERT_EQ(f.results.size(), 1u);
    const auto& r = f.results[0];
    EXPECT_EQ(r.c.kind, cl::manoeuvre::step_steer);
    EXPECT_FALSE(r.c.open_loop);
    EXPECT_EQ(r.c.amplitude, 0.05);
    EXPECT_EQ(r.exitflags, (std::map<int, int>{{1, 100}}));
    EXPECT_EQ(r.it_max, 25);
    EXPECT_EQ(r.time_p99, 1e-3);
    EXPECT_EQ(r.final_speed, 22.0);
    EXPECT_FALSE(r.has_criteria);
}

// --- the program -------------------------------------------------------------

quolex3_test::process_result run_demo(const std::string& args, const fs::path& io) {
    return quolex3_test::run_process(quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) + " " + args, "",
                                     io);
}

std::vector<std::string> deterministic_columns(const std::string& csv) {
    // Everything but the solve-time columns 13 to 15.
    std::vector<std::string> rows;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::string kept;
        std::istringstream cells(line);
        std::string cell;
        for (int col = 1; std::getline(cells, cell, ','); ++col)
            if (col < 13 || col > 15) kept += cell + ",";
        rows.push_back(kept);
    }
    return rows;
}

// End to end: a campaign and the same campaign in two shards merged.
TEST(CampaignProgram, ShardsMergeIntoTheWholeCampaign) {
    const auto dir = scratch("campaign_program");
    const std::string grid =
        " --campaign --manoeuvres step-steer,brake-in-turn --speeds 60,90 --amplitude-scales 1"
        " --duration 1 --quiet --no-plot --out ";
    const auto whole = run_demo(grid + quolex3_test::quote((dir / "whole").string()) + " --threads 3",
                                dir / "io_whole");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("campaign: 8 runs on 3 threads"), std::string::npos) << whole.out;
    for (const char* shard : {"1/2", "2/2"}) {
        const auto r = run_demo(grid + quolex3_test::quote((dir / "parts").string()) + " --shard " +
                                    shard,
                                dir / "io_shard");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("4 runs (shard"), std::string::npos) << r.out;
    }
    const auto merged = run_demo(
        "--merge " + quolex3_test::quote((dir / "parts" / "campaign_shard_1_of_2.csv").string()) +
            " " + quolex3_test::quote((dir / "parts" / "campaign_shard_2_of_2.csv").string()) +
            " --no-plot --out " + quolex3_test::quote((dir / "merged").string()),
        dir / "io_merge");
    ASSERT_EQ(merged.status, 0) << merged.err;
    const auto a = deterministic_columns(quolex3_test::slurp(dir / "whole" / "campaign.csv"));
    const auto b = deterministic_columns(quolex3_test::slurp(dir / "merged" / "campaign.csv"));
    ASSERT_EQ(a.size(), 2u + 8u);
    EXPECT_EQ(a, b);
    EXPECT_NE(quolex3_test::slurp(dir / "merged" / "campaign_summary.txt").find("brake-in-turn    mpc"),
              std::string::npos);
}

// Ctrl-C ends a campaign with status 130 after its runs under way, their
// rows kept in the .partial file and the results of an earlier campaign
// removed; --resume runs only the missing runs and gives the table of an
// uninterrupted campaign.
TEST(CampaignProgram, ResumesAnInterruptedCampaign) {
    const auto dir = scratch("campaign_resume");
    const std::string grid =
        " --campaign --manoeuvres sine-with-dwell --speeds 60,80,100,120 --amplitude-scales "
        "0.5,0.75,1,1.25 --quiet --no-plot --out ";
    const auto ref = run_demo(grid + quolex3_test::quote((dir / "ref").string()), dir / "io");
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string ref_csv = quolex3_test::slurp(dir / "ref" / "campaign.csv");
    const auto out = dir / "out";
    fs::create_directories(out);
    for (const char* stale : {"campaign.csv", "campaign_summary.txt", "campaign.png"})
        std::ofstream(out / stale) << "from an earlier campaign\n";

    // In a job of its own (set -m), so that the shell leaves SIGINT to it.
    const std::string partial = (out / "campaign.csv.partial").string();
    const std::string script =
        "set -m; " + quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) + grid +
        quolex3_test::quote(out.string()) + " --threads 1 & pid=$!; i=0; "
        "while [ \"$(cat " + quolex3_test::quote(partial) + " 2>/dev/null | wc -l)\" -lt 6 ] && "
        "[ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done; kill -INT $pid; wait $pid";
    const auto stopped = quolex3_test::run_process("bash -c " + quolex3_test::quote(script), "", dir / "io");
    ASSERT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted after"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("--resume"), std::string::npos) << stopped.err;
    const auto kept = deterministic_columns(quolex3_test::slurp(partial));
    EXPECT_GE(kept.size(), 2u + 4u);
    EXPECT_LT(kept.size(), 2u + 32u);
    for (const char* stale : {"campaign.csv", "campaign_summary.txt", "campaign.png"})
        EXPECT_FALSE(fs::exists(out / stale)) << stale;

    const auto resumed = run_demo(grid + quolex3_test::quote(out.string()) + " --resume", dir / "io");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find(std::to_string(kept.size() - 2) + " of them already in"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(deterministic_columns(quolex3_test::slurp(out / "campaign.csv")),
              deterministic_columns(ref_csv));
    EXPECT_FALSE(fs::exists(partial));

    // Partial files made by hand from the reference's lines.
    std::vector<std::string> lines;
    std::istringstream in(ref_csv);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    std::string other_speed = lines[4];
    other_speed.replace(other_speed.find(",60,"), 4, ",61,");
    struct partial_case {
        const char* what;
        std::string text;
        const char* refused;  // null: resumes to the reference's table
    };
    const partial_case table[] = {
        {"rows out of order, the last one cut", lines[0] + lines[1] + lines[7] + lines[3] + lines[5] +
                                                    lines[9].substr(0, 40), nullptr},
        {"only the header lines", lines[0] + lines[1], nullptr},
        {"of another campaign", "# campaign 0123456789abcdef cases 32 shard 1/1 duration 0\n" + lines[1],
         "of another campaign"},
        {"a row with another speed", lines[0] + lines[1] + other_speed, "not a case of this"},
        {"a malformed row", lines[0] + lines[1] + "3,sine-with-dwell,mpc\n", "malformed row"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        std::ofstream(partial, std::ios::binary) << c.text;
        const auto r = run_demo(grid + quolex3_test::quote(out.string()) + " --resume", dir / "io");
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(deterministic_columns(quolex3_test::slurp(out / "campaign.csv")),
                  deterministic_columns(ref_csv));
    }
}

TEST(CampaignProgram, WritesThePicture) {
    if (!cl::gnuplot_available()) GTEST_SKIP() << "gnuplot not found";
    const auto dir = scratch("campaign_picture");
    const auto r = run_demo("--campaign --manoeuvres sine-with-dwell --speeds 80 --amplitude-scales "
                            "0.5,1 --duration 0.4 --quiet --out " +
                                quolex3_test::quote((dir / "out").string()),
                            dir / "io");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = quolex3_test::slurp(dir / "out" / "campaign.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// Bad campaign options: refused with a message naming the option.
TEST(CampaignProgram, RefusesBadOptions) {
    const auto dir = scratch("campaign_bad_options");
    struct bad_case {
        const char* args;
        const char* named;  // in the error message
    };
    const bad_case table[] = {
        {"--campaign --shard 0/4", "--shard"},
        {"--campaign --shard 5/4", "--shard"},
        {"--campaign --shard 1/0", "--shard"},
        {"--campaign --shard 1/2x", "--shard"},
        {"--shard 1/2", "--shard"},                 // without --campaign
        {"--campaign --threads 0", "--threads"},
        {"--campaign --speeds 80,5", "--speeds"},
        {"--campaign --speeds 80,nan", "--speeds"},
        {"--campaign --slip-bounds inf", "--slip-bounds"},
        {"--campaign --manoeuvres sine-with-dwell,slalom", "--manoeuvres"},
        {"--campaign --amplitude-scales -1", "--amplitude-scales"},
        {"--campaign --slip-bounds 0", "--slip-bounds"},
        {"--campaign --random 0", "--random"},
        {"--campaign --seed 3", "--random"},  // a seed without a draw
        {"--campaign --manoeuvre step-steer", "--manoeuvre"},  // a single-run option
        {"--campaign --open-loop", "--open-loop"},
        {"--campaign --merge /dev/null", "--merge"},
        {"--merge /nonexistent/shard.csv", "--merge"},
        {"--merge /dev/null", "not a campaign CSV"},
        // Shard numbers beyond an int, and a campaign too large to start.
        {"--campaign --shard 4294967297/4294967298", "--shard"},
        {"--campaign --shard 1/2147483648", "--shard"},
        {"--campaign --shard -1/2", "--shard"},
        {"--campaign --random 1000000", "--force"},
    };
    for (const auto& c : table) {
        const auto r = run_demo(std::string(c.args) + " --out " + quolex3_test::quote((dir / "out").string()),
                                dir / "io");
        EXPECT_FALSE(r.signalled) << c.args;
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
    }
}

// The size is known before any case is made: a grid of 3000 x 3000 points
// is refused at once without --force, and with it fails cleanly when the
// memory runs out. More shards than runs are refused before any is made.
TEST(CampaignProgram, SizeIsCheckedBeforeTheCasesAreMade) {
    const auto dir = scratch("campaign_size");
    std::string speeds, scales;
    for (int i = 0; i < 3000; ++i) {
        speeds += (i ? "," : "") + std::to_string(10 + 0.05 * i);
        scales += (i ? "," : "") + std::to_string(0.001 * i);
    }
    const std::string grid = "--campaign --no-plot --speeds " + speeds + " --amplitude-scales " + scales +
                             " --out " + quolex3_test::quote((dir / "out").string());
    const auto refused = run_demo(grid, dir / "io_refused");
    ASSERT_FALSE(refused.signalled);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("54000000 runs"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime reserves more address space than the limit.
    const auto forced = quolex3_test::run_process(
        "ulimit -v 1000000; " + quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) + " --force " + grid, "",
        dir / "io_forced");
    ASSERT_FALSE(forced.signalled) << forced.err;
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(forced.err.find("out of memory"), std::string::npos) << forced.err;
#endif
    for (const char* shard : {"1/2147483647", "1/3"}) {
        const auto many = run_demo("--campaign --quiet --no-plot --manoeuvres step-steer --speeds 60 "
                                   "--amplitude-scales 1 --duration 0.1 --shard " +
                                       std::string(shard) + " --out " +
                                       quolex3_test::quote((dir / "shard").string()),
                                   dir / "io_shard");
        ASSERT_FALSE(many.signalled) << shard;
        EXPECT_EQ(many.status, 2) << shard << ": " << many.err;
        EXPECT_NE(many.err.find("more shards than the campaign's 2 runs"), std::string::npos)
            << shard << ": " << many.err;
    }
}

}  // namespace
