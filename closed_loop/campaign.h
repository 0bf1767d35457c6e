// SPDX-License-Identifier: BSD-2-Clause
// The closed-loop campaign: many runs of the closed loop over a grid of
// manoeuvres, speeds, amplitudes and slip bounds (or a seeded random draw of
// them), each with the controller and in open loop, spread over worker
// threads with one solver workspace each. Everything but the solve times is
// the same bit for bit whatever the number of threads or shards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "criteria.h"
#include "manoeuvre.h"
#include "simulation.h"

namespace quolex3::closed_loop {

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
    int shard = 0, shards = 1;    // this process runs shard `shard` of `shards` (shard_cases)
};

// Every case of the campaign, each point with the controller and in open
// loop (open loop right after). A random draw takes each knob uniformly
// between the smallest and largest value of its list.
std::vector<campaign_case> campaign_cases(const campaign_settings& s);

// Fingerprint of the case list and the run length: shards of one campaign
// share it.
uint64_t campaign_key(const std::vector<campaign_case>& cases, double duration);

// The solves a case is expected to take: one per sample with the
// controller, none in open loop.
long expected_solves(const campaign_case& c, const campaign_settings& s);

// The cases of shard s.shard of s.shards, in case order. The controller's
// runs go, longest first, each to the shard with the fewest expected solves
// so far; the open-loop runs then each to the shard with the fewest runs. So
// any two shards' expected solves differ by at most one run's, whatever the
// number of shards, and the split depends on the case list alone.
std::vector<campaign_case> shard_cases(const std::vector<campaign_case>& cases,
                                       const campaign_settings& s);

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

// The CPUs this process may run on: its affinity mask where the platform
// has one (a job under taskset, a container's cpuset), else every processor.
// The default number of campaign threads.
int usable_cpus();

// Runs the cases on `threads` threads, one workspace each. From the calling
// thread, as each run finishes: finished(result) (may be empty), then
// progress(done, total). Once *stop is true (null: never) no further case
// starts; the runs under way finish. The results of the runs that finished,
// in the order of `cases`.
std::vector<run_result> run_cases(const std::vector<campaign_case>& cases,
                                  const campaign_settings& s, int threads,
                                  const std::function<void(const run_result&)>& finished,
                                  const std::function<void(int, int)>& progress = {},
                                  const std::atomic<bool>* stop = nullptr);

// Runs this shard's cases on `threads` threads, one workspace each;
// `progress(done, total)` is called from the calling thread. The results are
// in case order.
std::vector<run_result> run_campaign(const campaign_settings& s, int threads,
                                     const std::function<void(int, int)>& progress = {});

}  // namespace quolex3::closed_loop
