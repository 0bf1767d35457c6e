// The closed-loop campaign: many runs of the demo's loop over a grid of
// manoeuvres, speeds, amplitudes and slip bounds (or a seeded random draw of
// them), each with the controller and in open loop, spread over worker
// threads with one solver workspace each. Everything but the solve times is
// the same bit for bit whatever the number of threads or shards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "manoeuvre.h"
#include "simulation.h"

namespace quolex3::demo {

// --- the sine-with-dwell criteria -------------------------------------------

// What stability-control tests measure on a sine-with-dwell run. The yaw
// rate ratios are the yaw rate 1.0 s and 1.75 s after the end of the steer
// over its peak after the steer's sign change (signed: above 0 the car still
// turns the way of the dwell). The lateral displacement is that of the
// centre of gravity from the initial path 1.07 s after the steer begins.
// Values are NaN where the run ends too early.
struct dwell_criteria {
    double peak_yaw_rate = 0;         // rad/s, signed
    double yaw_ratio_1000 = 0;        // 1.0 s after the end of steer
    double yaw_ratio_1750 = 0;        // 1.75 s after the end of steer
    double lateral_displacement = 0;  // m, magnitude
};

constexpr double yaw_ratio_1000_limit = 0.35;
constexpr double yaw_ratio_1750_limit = 0.20;
constexpr double lateral_displacement_min = 1.83;  // m
constexpr double lateral_displacement_time = 1.07;  // s after the steer begins

// Heading and lateral position of the centre of gravity over the rows
// (trapezoidal rule on the sampled yaw rate, speed and sideslip; the initial
// heading is the path's direction).
std::vector<double> lateral_positions(const std::vector<sample_row>& rows);

dwell_criteria sine_with_dwell_criteria(const std::vector<sample_row>& rows,
                                        const driver_settings& d);

bool yaw_criteria_met(const dwell_criteria& c);

// --- the campaign ------------------------------------------------------------

struct campaign_case {
    int index = 0;                // position in the whole campaign
    manoeuvre kind = manoeuvre::sine_with_dwell;
    double speed_kmh = 80;
    double amplitude = 0.12;      // rad
    double slip_bound = 0.1;      // rad, the controller's bound p[4]
    bool open_loop = false;
};

struct campaign_settings {
    std::vector<manoeuvre> manoeuvres = {manoeuvre::sine_with_dwell, manoeuvre::step_steer,
                                         manoeuvre::brake_in_turn};
    std::vector<double> speeds_kmh = {60, 80, 100, 120};
    std::vector<double> amplitude_scales = {0.5, 0.75, 1.0, 1.25};  // of default_amplitude
    std::vector<double> slip_bounds = {0.1};
    int random_draws = 0;         // > 0: that many random cases instead of the grid
    uint64_t seed = 1;
    double duration = 0;          // s; 0: the manoeuvre and 3 s after it
    double timeout = 0;           // solver budget per solve, s (0: none, results reproducible)
    int shard = 0, shards = 1;    // this process runs the cases with index % shards == shard
};

// Every case of the campaign, each point with the controller and in open
// loop (open loop right after). A random draw takes each knob uniformly
// between the smallest and largest value of its list.
std::vector<campaign_case> campaign_cases(const campaign_settings& s);

// Fingerprint of the case list and the run length: shards of one campaign
// share it.
uint64_t campaign_key(const std::vector<campaign_case>& cases, double duration);

struct run_result {
    campaign_case c;
    int solves = 0;
    std::map<int, int> exitflags;  // flag -> count
    int fallbacks = 0;
    double it_mean = 0;
    int it_max = 0;
    double time_median = 0, time_p99 = 0, time_max = 0;  // s, vary from run to run
    double peak_sideslip = 0, peak_yaw_rate = 0, final_speed = 0;
    bool has_criteria = false;     // sine-with-dwell only
    dwell_criteria criteria;
};

// The loop settings of one case.
simulation_settings case_settings(const campaign_case& c, const campaign_settings& s);

// One run of a case on the given workspace.
run_result run_case(const campaign_case& c, const campaign_settings& s,
                    solver_QUOLEX3_workspace* ws);

// Runs this shard's cases on `threads` threads, one workspace each;
// `progress(done, total)` is called from the calling thread. The results are
// in case order.
std::vector<run_result> run_campaign(const campaign_settings& s, int threads,
                                     const std::function<void(int, int)>& progress = {});

// --- reports -----------------------------------------------------------------

// One row per run; the first line is "# campaign <key> cases <n> shard <i>/<n>".
std::string campaign_csv_text(const std::vector<run_result>& results, uint64_t key,
                              int total_cases, int shard, int shards);
// Writes campaign_csv_text: empty on success, else the reason.
std::string write_campaign_csv(const std::string& path, const std::vector<run_result>& results,
                               uint64_t key, int total_cases, int shard, int shards);

struct campaign_file {
    uint64_t key = 0;
    int total_cases = 0;
    std::vector<run_result> results;
};

// Reads a campaign CSV; false with `error` naming the file and line on failure.
bool read_campaign_csv(const std::string& path, campaign_file& file, std::string& error);

// Merges shard files of one campaign into the whole: same key, every case
// exactly once. On failure returns false with `error` naming the problem.
bool merge_campaign_files(const std::vector<campaign_file>& files, campaign_file& whole,
                          std::string& error);

// The table per manoeuvre and controller: runs, exit flags, iterations,
// worst p99 solve time, worst vehicle figures and the criteria.
std::string format_campaign_summary(const std::vector<run_result>& results);

// Peak sideslip of manoeuvre m's runs at the given slip bound over speed and
// amplitude, open loop beside the controller (and for sine-with-dwell the
// yaw rate ratio 1.0 s after the steer), through gnuplot. Empty when
// png_path holds the picture, else what failed.
std::string plot_campaign(const std::string& csv_path, const std::string& script_path,
                          const std::string& png_path, const std::string& title, manoeuvre m,
                          double slip_bound);

}  // namespace quolex3::demo
