// SPDX-License-Identifier: BSD-2-Clause
#include "campaign.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <queue>
#include <tuple>
#include <sstream>
#include <thread>

#include "summary.h"

namespace quolex3::closed_loop {

namespace {

// Turns a campaign's settings into a list of cases, deals those cases out to shards and runs one
// shard's share on a pool of threads. The case list and the split depend only on the settings, so
// separate processes can each compute them and agree without talking to each other. The settings
// of one simulation come from one place, which serves both the estimate of its cost and the run
// itself. Workers claim cases through a shared counter and pass finished indexes back under a
// mutex, so the caller's callbacks run on the calling thread alone.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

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
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and the upper end
    // is never reached.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double between(const std::vector<double>& v) {
        // The list must not be empty, since both iterators are dereferenced. A list of one value
        // returns that value but still uses up a draw.
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *lo + uniform() * (*hi - *lo);
    }
};

void add_pair(std::vector<campaign_case>& cases, campaign_case c) {
    // The index is the position in the list, so the first point gets 0 (controller) and 1 (open
    // loop), the next 2 and 3.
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
            // Each point takes four draws in this fixed order. Reordering them or adding one
            // changes the cases that a given seed produces.
            c.kind = s.manoeuvres[r.next() % s.manoeuvres.size()];
            c.speed_kmh = r.between(s.speeds_kmh);
            c.amplitude = r.between(s.amplitude_scales) * default_amplitude(c.kind);
            c.slip_bound = r.between(s.slip_bounds);
            add_pair(cases, c);
        }
        return cases;
    }
    // The nesting fixes the case indexes, with the slip bound varying fastest. The default lists
    // give 3 * 4 * 4 * 1 = 48 points, hence 96 cases; an empty list gives none.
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
    const auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    };
    mix(&duration, sizeof duration);
    for (const auto& c : cases) {
        // Plain arrays have no padding, so no indeterminate bytes enter the hash as they could if
        // the struct were hashed whole. Field order and case order both affect the key.
        const int fields[3] = {c.index, static_cast<int>(c.kind), c.open_loop ? 1 : 0};
        const double values[3] = {c.speed_kmh, c.amplitude, c.slip_bound};
        mix(fields, sizeof fields);
        mix(values, sizeof values);
    }
    return h;
}

// --- shards ------------------------------------------------------------------

long expected_solves(const campaign_case& c, const campaign_settings& s) {
    // Rounds rather than truncates, because the quotient of two doubles can land just below a
    // whole number.
    return c.open_loop ? 0 : std::lround(case_settings(c, s).duration / sample_time);
}

std::vector<campaign_case> shard_cases(const std::vector<campaign_case>& cases,
                                       const campaign_settings& s) {
    std::vector<long> cost(cases.size());
    std::vector<size_t> controlled, open;
    for (size_t i = 0; i < cases.size(); ++i) {
        cost[i] = expected_solves(cases[i], s);
        (cases[i].open_loop ? open : controlled).push_back(i);
    }
    // Stable, so runs of equal cost stay in case order and each process arrives at the same split.
    std::stable_sort(controlled.begin(), controlled.end(),
                     [&](size_t a, size_t b) { return cost[a] > cost[b]; });
    // (expected solves, runs, shard) of every shard, the least on top.
    using load = std::tuple<long, long, int>;
    // Tuples compare left to right: equal loads go to the smaller second entry, then to the lowest
    // shard number. There must be at least one shard, or top() below would read an empty queue.
    std::priority_queue<load, std::vector<load>, std::greater<load>> by_solves, by_runs;
    for (int k = 0; k < s.shards; ++k) by_solves.emplace(0, 0, k);
    std::vector<int> shard_of(cases.size());
    std::vector<long> runs(s.shards, 0);
    for (size_t i : controlled) {
        // With costs 5, 4, 3 and two shards, 5 goes to shard 0, 4 to shard 1, and 3 to shard 1 as
        // well, because 4 < 5.
        auto [solves, count, k] = by_solves.top();
        by_solves.pop();
        shard_of[i] = k;
        runs[k] = count + 1;
        by_solves.emplace(solves + cost[i], count + 1, k);
    }
    // Starts from the controller runs already dealt. With 1 and 2 of them on two shards, three
    // open-loop runs go to shards 0, 0 and 1, which leaves 3 runs on each.
    for (int k = 0; k < s.shards; ++k) by_runs.emplace(runs[k], 0, k);
    for (size_t i : open) {
        auto [count, unused, k] = by_runs.top();
        by_runs.pop();
        shard_of[i] = k;
        by_runs.emplace(count + 1, unused, k);
    }
    std::vector<campaign_case> mine;
    for (size_t i = 0; i < cases.size(); ++i)
        if (shard_of[i] == s.shard) mine.push_back(cases[i]);
    return mine;
}

// --- runs --------------------------------------------------------------------

simulation_settings case_settings(const campaign_case& c, const campaign_settings& s) {
    simulation_settings sim;
    sim.driver.kind = c.kind;
    sim.driver.set_speed = c.speed_kmh / 3.6;
    sim.driver.amplitude = c.amplitude;
    sim.mpc.slip_bound = c.slip_bound;
    sim.mpc.timeout = s.timeout;
    sim.open_loop = c.open_loop;
    // Reads the driver's settings, so they must be filled in first. A manoeuvre ending at 4.2 s
    // gives 5 + 3 = 8 s.
    sim.duration = s.duration > 0 ? s.duration : std::ceil(manoeuvre_end(sim.driver)) + 3.0;
    return sim;
}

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
    // Open-loop runs keep the zero defaults of the solver figures.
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
        r.criteria = sine_with_dwell_criteria(rows, sim.driver);
    }
    return r;
}

int usable_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::vector<run_result> run_cases(const std::vector<campaign_case>& cases,
                                  const campaign_settings& s, int threads,
                                  const std::function<void(const run_result&)>& finished,
                                  const std::function<void(int, int)>& progress,
                                  const std::atomic<bool>* stop) {
    const int total = static_cast<int>(cases.size());
    // Sized up front, so each worker can write its own slot without the lock and nothing is
    // reallocated under it.
    std::vector<run_result> results(cases.size());
    // Touched by the calling thread only; vector<bool> packs its bits, so concurrent writes to
    // neighbours would race.
    std::vector<bool> ran(cases.size(), false);
    std::atomic<int> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> ready;  // finished, not yet handed to the caller
    // At least one worker starts even for an empty list; it finds no case, leaves, and so ends the
    // loop below.
    const int n = std::max(1, std::min(threads, total));
    int running = n;

    const auto worker = [&] {
        auto ws = std::make_unique<solver_QUOLEX3_workspace>();
        solver_QUOLEX3_workspace_init(ws.get());
        while (!(stop && *stop)) {
            // Each index is claimed once. The counter may run past total by up to one per worker,
            // which the next line absorbs.
            const int i = next++;
            if (i >= total) break;
            results[i] = run_case(cases[i], s, ws.get());
            // Taking the mutex also publishes results[i], which the calling thread reads after
            // locking the same mutex.
            std::lock_guard<std::mutex> lock(m);
            ready.push_back(i);
            cv.notify_one();
        }
        std::lock_guard<std::mutex> lock(m);
        --running;
        cv.notify_one();
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t) pool.emplace_back(worker);
    if (progress) progress(0, total);
    int done = 0;
    for (bool more = true; more;) {
        std::vector<int> batch;
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return !ready.empty() || running == 0; });
            // Swapping empties the shared list, so the callbacks below run without the lock and do
            // not hold up the workers.
            batch.swap(ready);
            // A worker pushes its last index before it decrements running, so zero running with an
            // empty batch means nothing is left to report.
            more = running > 0 || !batch.empty();
        }
        for (int i : batch) {
            ran[i] = true;
            ++done;
            if (finished) finished(results[i]);
        }
        if (progress && !batch.empty()) progress(done, total);
    }
    for (auto& t : pool) t.join();
    std::vector<run_result> kept;
    // Returns to case order whatever order the runs finished in, and leaves out cases never
    // started because of stop.
    for (size_t i = 0; i < cases.size(); ++i)
        if (ran[i]) kept.push_back(std::move(results[i]));
    return kept;
}

std::vector<run_result> run_campaign(const campaign_settings& s, int threads,
                                     const std::function<void(int, int)>& progress) {
    return run_cases(shard_cases(campaign_cases(s), s), s, threads, {}, progress);
}

}  // namespace quolex3::closed_loop
