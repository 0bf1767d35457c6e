// SPDX-License-Identifier: BSD-2-Clause
#include "campaign_cli.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <thread>

#include "checked_number.h"
#include "campaign_report.h"
#include "exit_status.h"
#include "report.h"

namespace quolex3::closed_loop {

namespace {

// A whole number from 1 to 2147483647 in decimal digits, nothing else (no
// sign, no space, no overflow).
bool parse_count(const std::string& text, int& v) {
    // Ten digits are enough for 2147483647 and keep n at 9999999999 or less, far inside long long,
    // so the loop cannot overflow. Leading zeros count as digits.
    if (text.empty() || text.size() > 10) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = 10 * n + (c - '0');
    }
    // Refuses 0 and the ten-digit numbers above the int range, such as 2147483648. The output is
    // written only after this check, so v is unchanged on failure.
    if (n < 1 || n > std::numeric_limits<int>::max()) return false;
    v = static_cast<int>(n);
    return true;
}

// "i/n" with 1 <= i <= n <= 2147483647; on success the zero-based shard
// and the count.
bool parse_shard(const std::string& text, int& shard, int& shards) {
    const auto slash = text.find('/');
    int i = 0, n = 0;
    // Splits at the first slash; in "2/8/1" the second part is "8/1", which parse_count refuses.
    // "2/8" gives shard 1 of 8.
    if (slash == std::string::npos || !parse_count(text.substr(0, slash), i) ||
        !parse_count(text.substr(slash + 1), n) || i > n)
        return false;
    shard = i - 1;
    shards = n;
    return true;
}

// The number of runs the settings ask for, without making them (a grid can
// be far too large to hold), as a double: no overflow.
double requested_runs(const campaign_settings& s) {
    // Each point runs twice, with the controller and in open loop, hence the factor 2 in both
    // formulas.
    if (s.random_draws > 0) return 2.0 * s.random_draws;
    // The leading 2.0 makes every product a double. One manoeuvre and one slip bound with 3000
    // speeds and 3000 amplitude scales give 18 million.
    return 2.0 * static_cast<double>(s.manoeuvres.size()) * s.speeds_kmh.size() *
           s.amplitude_scales.size() * s.slip_bounds.size();
}

// Solves of one run with the controller, at the longest of the manoeuvres.
double solves_per_run(const campaign_settings& s) {
    double longest = s.duration;
    for (manoeuvre m : s.manoeuvres) {
        // Only the kind and the amplitude are filled in, since just the duration of the resulting
        // settings is used.
        campaign_case c;
        c.kind = m;
        c.amplitude = default_amplitude(m);
        longest = std::max(longest, case_settings(c, s).duration);
    }
    return longest / sample_time;
}

int run_checked_campaign(campaign_options& o, const std::filesystem::path& folder, bool quiet,
                         bool no_plot);

// The bar with the time so far and, while running, the time still to go
// (from the runs of this process: `first` were done before it started).
void print_bar(int done, int total, int first, double seconds) {
    const int width = 40;
    // For example 150 of 600 runs fill 40 * 150 / 600 = 10 cells. An empty campaign shows a full
    // bar instead of dividing by zero.
    const int filled = total > 0 ? width * done / total : width;
    char left[48] = "";
    // The rate counts only runs made here. With 100 resumed, 150 of 200 done and 25 s gone, a run
    // takes 25 / 50 = 0.5 s and 25 s remain. The condition also rules out a division by zero.
    if (done > first && done < total)
        std::snprintf(left, sizeof left, ", %.0f s to go", seconds / (done - first) * (total - done));
    // The carriage return redraws the line in place, and the trailing spaces cover the end of a
    // longer earlier one. Standard error keeps the bar out of redirected results.
    std::fprintf(stderr, "\r[%s%s] %d/%d runs  %.1f s%s   ", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total, seconds, left);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Ctrl-C during a campaign: the runs under way finish, no further one
// starts; a second Ctrl-C ends the process at once.
std::atomic<bool> interrupted{false};
// A signal handler may touch an atomic only if it is lock-free; one with a lock could deadlock on
// the thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_interrupt(int) {
    interrupted = true;
    // Back to the default action, which is what makes the second Ctrl-C end the process.
    std::signal(SIGINT, SIG_DFL);
}

// The picture of sine-with-dwell when the campaign has it (else of the
// first run's manoeuvre), at the first such run's slip bound.
std::string plot_results(const std::vector<run_result>& results,
                         const std::filesystem::path& folder, const std::string& csv) {
    // Needs at least one result; report() returns before calling this when there is none.
    manoeuvre m = results.front().c.kind;
    for (const auto& r : results)
        if (r.c.kind == manoeuvre::sine_with_dwell) m = r.c.kind;
    double slip = 0;
    // The kind was taken from one of these results, so the loop finds a match and slip is set.
    for (const auto& r : results)
        if (r.c.kind == m) {
            slip = r.c.slip_bound;
            break;
        }
    char heading[256];
    std::snprintf(heading, sizeof heading, "campaign: %s runs, slip bound %.3g rad",
                  manoeuvre_name(m), slip);
    return plot_campaign(csv, (folder / "campaign.gp").string(), (folder / "campaign.png").string(),
                         heading, m, slip, results);
}

// The CSV, the summary on standard output and in <stem>_summary.txt, then
// the picture.
int report(const std::vector<run_result>& results, const std::string& csv_text,
           const std::filesystem::path& folder, const std::string& stem, bool plot) {
    const std::string csv = (folder / (stem + ".csv")).string();
    const std::string text = (folder / (stem + "_summary.txt")).string();
    const std::string png = (folder / "campaign.png").string();
    const std::string summary = format_campaign_summary(results);
    // The CSV comes first: a failure in the summary or the plot still leaves the rows on disk.
    // Each failed step ends the report with its message.
    if (auto e = write_file(csv, csv_text); !e.empty()) return fail(e);
    std::cout << '\n' << summary;
    if (auto e = write_file(text, summary); !e.empty()) return fail(e);
    std::cout << "runs: " << csv << "\nsummary: " << text << '\n';
    std::error_code ec;
    // The picture's name does not depend on the stem, so a shard also clears a whole campaign's
    // picture. The error code keeps a failed removal from throwing.
    if (!plot || results.empty() || !gnuplot_available()) {
        // No picture of an earlier campaign beside the new results.
        std::filesystem::remove(png, ec);
        if (plot && !results.empty())
            std::cout << "plot skipped: gnuplot not found (Debian package gnuplot-nox)\n";
        return finish();
    }
    if (auto e = plot_results(results, folder, csv); !e.empty()) return fail(e);
    std::cout << "plot: " << png << '\n';
    return finish();
}

// The runs of this campaign's shard in its CSV and .partial file, each
// once; false with `error` when a file is of another campaign or a row is
// not one of this shard's cases.
bool resumed_runs(const std::vector<std::string>& paths, const std::vector<campaign_case>& mine,
                  uint64_t key, int total, const campaign_settings& s,
                  std::vector<run_result>& done, std::string& error) {
    // The pointers refer to elements of mine, which is not changed while the map is in use.
    std::map<int, const campaign_case*> wanted;
    for (const auto& c : mine) wanted[c.index] = &c;
    // Keyed by run index, so a run present in both files is kept once, with the row from the later
    // path.
    std::map<int, run_result> found;
    for (const auto& path : paths) {
        // Either file may be absent: a finished campaign leaves the CSV, an interrupted one the
        // .partial file.
        if (!std::filesystem::exists(path)) continue;
        campaign_file f;
        int shard = 0, shards = 0;
        if (!read_partial_campaign_csv(path, f, shard, shards, error)) {
            error = "--resume: " + error;
            return false;
        }
        // The key covers the cases and the duration but is the same for each shard, so the shard
        // numbers are compared as well.
        if (f.key != key || f.total_cases != total || shard != s.shard || shards != s.shards) {
            error = "--resume: " + path + " is of another campaign or shard; remove it or run "
                    "without --resume";
            return false;
        }
        for (const auto& r : f.results) {
            const auto w = wanted.find(r.c.index);
            const campaign_case* c = w == wanted.end() ? nullptr : w->second;
            // The doubles are compared exactly, so the CSV has to carry enough digits to give back
            // the same values. A matching index with other parameters is refused rather than mixed
            // in.
            if (!c || c->kind != r.c.kind || c->open_loop != r.c.open_loop ||
                c->speed_kmh != r.c.speed_kmh || c->amplitude != r.c.amplitude ||
                c->slip_bound != r.c.slip_bound) {
                error = "--resume: " + path + ": run " + std::to_string(r.c.index) +
                        " is not a case of this campaign's shard";
                return false;
            }
            found[r.c.index] = r;
        }
    }
    // The map hands the runs over in ascending index order.
    for (auto& [index, r] : found) done.push_back(std::move(r));
    return true;
}

// Reads and merges everything in memory before report() writes, so a bad input file leaves earlier
// results in the folder as they were.
int run_merge(const campaign_options& o, const std::filesystem::path& folder, bool no_plot) {
    std::vector<campaign_file> files(o.merge.size());
    std::string error;
    for (size_t i = 0; i < o.merge.size(); ++i)
        if (!read_campaign_csv(o.merge[i], files[i], error)) return fail("--merge: " + error);
    campaign_file whole;
    if (!merge_campaign_files(files, whole, error)) return fail("--merge: " + error);
    std::cout << "merged " << files.size() << " files: " << whole.results.size() << " runs\n";
    // Shard 0 of 1 marks the merged CSV as a whole campaign.
    return report(whole.results,
                  campaign_csv_text(whole.results, whole.key, whole.total_cases, 0, 1, whole.duration),
                  folder, "campaign", !no_plot);
}

}  // namespace

void add_campaign_options(CLI::App& app, campaign_options& o) {
    // Set before the options are added, because capture_default_str() below records the value for
    // the help at that moment. The options write straight into o, which must outlive the parsing.
    o.threads = usable_cpus();
    auto* campaign = app.add_flag(
        "--campaign", o.campaign,
        "run a campaign: every point of the grid (or of a random draw) with the controller and "
        "in open loop, writing campaign.csv, campaign_summary.txt and campaign.png into --out");
    auto* merge = app.add_option("--merge", o.merge,
                                 "merge the CSVs of a sharded campaign into one campaign.csv and "
                                 "summary in --out")
                      ->check(CLI::ExistingFile)
                      ->excludes(campaign);
    // Ties an option to --campaign and bars it beside --merge. It returns the option, so that
    // --seed can in turn require --random.
    const auto part = [&](CLI::Option* opt) { return opt->needs(campaign)->excludes(merge); };
    part(app.add_option("--manoeuvres", o.manoeuvres,
                        "campaign manoeuvres (comma-separated); default all three")
             ->delimiter(',')
             ->check(CLI::IsMember({"sine-with-dwell", "step-steer", "brake-in-turn"})));
    part(app.add_option("--speeds", o.settings.speeds_kmh, "campaign speeds (km/h)")
             ->delimiter(',')
             ->check(finite_in(10.0, 200.0))
             ->capture_default_str());
    part(app.add_option("--amplitude-scales", o.settings.amplitude_scales,
                        "campaign steering amplitudes as multiples of the manoeuvre's default "
                        "amplitude")
             ->delimiter(',')
             ->check(finite_in(0.0, 4.0))
             ->capture_default_str());
    part(app.add_option("--slip-bounds", o.settings.slip_bounds,
                        "campaign bounds on the front slip angle (rad), the controller's knob")
             ->delimiter(',')
             ->check(finite_in(0.01, 0.5))
             ->capture_default_str());
    auto* random = part(app.add_option("--random", o.settings.random_draws,
                                       "draw this many points at random instead of the grid, each "
                                       "knob uniform between the smallest and largest value of "
                                       "its list")
                            ->check(CLI::Range(1, 1000000)));
    part(app.add_option("--seed", o.settings.seed, "seed of the random draw")
             ->needs(random)
             ->capture_default_str());
    part(app.add_option("--threads", o.threads, "worker threads, one solver workspace each; default: the CPUs this "
                        "process may run on")
             ->check(CLI::Range(1, 4096))
             ->capture_default_str());
    part(app.add_option("--shard", o.shard,
                        "run only shard i of n, e.g. 2/8 (the shards balanced by their expected "
                        "solves); merge the shards' CSVs with --merge")
             ->check(CLI::Validator(
                 [](std::string& s) {
                     // Only checks: the numbers are dropped, and run_campaign_command parses the
                     // kept text again.
                     int i, n;
                     return parse_shard(s, i, n)
                                ? std::string()
                                : "takes i/n with 1 <= i <= n <= 2147483647, not " + s;
                 },
                 "i/n"))
             ->capture_default_str());
    part(app.add_flag("--resume", o.resume,
                      "keep the runs of this campaign (or shard) already in --out, from the "
                      ".partial file an interruption leaves, and run only the others"));
    part(app.add_flag("--force", o.force,
                      "run a campaign larger than " + std::to_string(max_campaign_runs) +
                          " runs (it may take hours and much memory)"));
    // Call this after the options of a single run have been added. One that is not registered yet
    // is passed over silently and would then be accepted together with a campaign.
    for (const char* single : {"--manoeuvre", "--speed", "--amplitude", "--open-loop"}) {
        if (auto* opt = app.get_option_no_throw(single)) {
            opt->excludes(campaign);
            opt->excludes(merge);
        }
    }
}

bool campaign_requested(const campaign_options& o) { return o.campaign || !o.merge.empty(); }

int run_campaign_command(campaign_options& o, double duration, double timeout,
                         const std::string& out, bool quiet, bool no_plot) {
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) return fail("cannot create the output folder " + out + ": " + ec.message());
    const auto folder = std::filesystem::absolute(out);
    // Merging needs none of the campaign settings, so it branches off before they are filled in.
    if (!o.merge.empty()) return run_merge(o, folder, no_plot);

    campaign_settings& s = o.settings;
    if (!o.manoeuvres.empty()) {
        // The named manoeuvres replace the defaults; without clearing they would be run in
        // addition. Dereferencing the parsed name relies on the option's list check having
        // admitted only known names.
        s.manoeuvres.clear();
        for (const auto& name : o.manoeuvres) s.manoeuvres.push_back(*parse_manoeuvre(name));
    }
    // The result is not checked, as a value from the command line has already passed the same
    // parser in the option's validator. It turns the one-based text into the zero-based shard.
    parse_shard(o.shard, s.shard, s.shards);
    s.duration = duration > 0 ? duration : 0;
    s.timeout = timeout;
    if (timeout > 0)
        std::cout << "note: with a time budget the results depend on the machine's speed\n";

    // The size before anything is made: a grid of 3000 x 3000 points would
    // not even fit in memory.
    const double runs = requested_runs(s);
    if (runs > max_campaign_runs && !o.force) {
        // About a millisecond a solve, the open-loop runs cost little.
        const double solves = runs / 2 * solves_per_run(s);
        // Brings out the text already sent to standard output, so the note above does not appear
        // after this message.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "closed_loop: the campaign has %.0f runs, more than %d: about %.3g solves, "
                     "%.3g CPU hours at 1 ms a solve; run fewer points, or pass --force\n",
                     runs, max_campaign_runs, solves, solves * 1e-3 / 3600);
        return 2;
    }
    // Every shard has a run: more shards than runs is a typing error.
    if (s.shards > runs) {
        std::fflush(stdout);
        std::fprintf(stderr, "closed_loop: --shard %s: more shards than the campaign's %.0f runs\n",
                     o.shard.c_str(), runs);
        return 2;
    }
    // With --force a campaign can outgrow the memory, which ends here in a message with the run
    // count instead of an uncaught exception.
    try {
        return run_checked_campaign(o, folder, quiet, no_plot);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a campaign of " + std::to_string(static_cast<long long>(runs)) +
                    " runs");
    }
}

namespace {

// Works in a fixed order: read the runs to keep, remove old results, write the kept rows to
// .partial, append each new row, then write the sorted CSV and drop .partial. The file is thus a
// valid starting point for --resume at any interruption of the runs.
int run_checked_campaign(campaign_options& o, const std::filesystem::path& folder, bool quiet,
                         bool no_plot) {
    const campaign_settings& s = o.settings;
    std::error_code ec;
    const auto cases = campaign_cases(s);
    // Taken from all cases, before the shard is cut out, so that the shards of one campaign share
    // a key and can be merged.
    const uint64_t key = campaign_key(cases, s.duration);
    const int total = static_cast<int>(cases.size());
    const auto mine = shard_cases(cases, s);
    // The names count shards from one, as the option does: shard 1 of 8 writes
    // campaign_shard_2_of_8.
    const std::string stem = s.shards > 1 ? "campaign_shard_" + std::to_string(s.shard + 1) +
                                                "_of_" + std::to_string(s.shards)
                                          : "campaign";
    const std::string csv = (folder / (stem + ".csv")).string();
    const std::string partial = csv + ".partial";

    // The runs kept from an interrupted campaign (--resume); then every
    // result of an earlier one removed, so nothing stale stands beside the
    // new rows.
    std::vector<run_result> done;
    // Has to happen before the removal below, which deletes the very files read here.
    if (o.resume) {
        std::string error;
        if (!resumed_runs({csv, partial}, mine, key, total, s, done, error)) return fail(error);
    }
    for (const auto& stale : {csv, partial, (folder / (stem + "_summary.txt")).string(),
                              (folder / "campaign.png").string()})
        std::filesystem::remove(stale, ec);
    // The kept rows go back under a fresh head, so .partial is complete by itself and a second
    // interruption loses none of them.
    std::string kept = campaign_csv_head(key, total, s.shard, s.shards, s.duration);
    for (const auto& r : done) kept += campaign_csv_row(r);
    if (auto e = write_file(partial, kept); !e.empty()) return fail(e);
    // Opened for appending, so new rows follow the head and the kept rows just written.
    std::FILE* rows = std::fopen(partial.c_str(), "ab");
    if (!rows) return fail("cannot write " + partial + ": " + std::strerror(errno));

    std::set<int> have;
    for (const auto& r : done) have.insert(r.c.index);
    std::vector<campaign_case> todo;
    for (const auto& c : mine)
        if (!have.count(c.index)) todo.push_back(c);
    const int n = static_cast<int>(mine.size()), first = static_cast<int>(done.size());
    std::printf("campaign: %d runs", n);
    if (s.shards > 1) std::printf(" (shard %d/%d of %d)", s.shard + 1, s.shards, total);
    if (first > 0) std::printf(", %d of them already in %s,", first, partial.c_str());
    // No more threads are announced than there are runs: 16 threads with 3 runs left show 3, and
    // with none left 1.
    std::printf(" on %d threads\n", std::min(o.threads, std::max(static_cast<int>(todo.size()), 1)));
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Starting at -1 makes the first redraw pass the 0.1 s test at once.
    double drawn = -1;  // s, last redraw: at most ten a second
    std::string write_error;
    // The flag is global, so an interruption of an earlier campaign in this process would
    // otherwise stop this one. It is cleared before the handler is in place, so no new signal is
    // lost.
    interrupted = false;
    // A campaign started with SIGINT ignored (a background job of a script)
    // keeps it ignored.
    const auto previous = std::signal(SIGINT, on_interrupt);
    if (previous == SIG_IGN) std::signal(SIGINT, SIG_IGN);
    const auto results = run_cases(
        todo, s, o.threads,
        [&](const run_result& r) {
            // Each row reaches the file as its run ends: an interruption keeps it.
            const std::string row = campaign_csv_row(r);
            // After the first failed write no more rows are tried, which keeps the original error
            // text; it is reported once the runs have ended. The flush hands each row to the
            // system, so it outlives this process.
            if (write_error.empty() &&
                (std::fwrite(row.data(), 1, row.size(), rows) != row.size() || std::fflush(rows) != 0))
                write_error = "cannot write " + partial + ": " + std::strerror(errno);
        },
        [&](int finished, int) {
            const double now = elapsed();
            // The last run is drawn however recent the previous redraw, since print_bar ends the
            // line only when done equals total.
            if (quiet || (first + finished != n && now - drawn < 0.1)) return;
            print_bar(first + finished, n, first, now);
            drawn = now;
        },
        &interrupted);
    // SIG_ERR means the earlier handler is unknown, and it is no valid handler to set again; the
    // default takes its place.
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    // Closing can still report a failed write, so this is checked before the rows are relied on.
    // An earlier error keeps precedence.
    if (std::fclose(rows) != 0 && write_error.empty())
        write_error = "cannot write " + partial + ": " + std::strerror(errno);
    if (!write_error.empty()) return fail(write_error);
    // A Ctrl-C that arrives when the last runs are already under way loses nothing, so the
    // campaign goes on to its report.
    if (interrupted && results.size() < todo.size()) {
        std::fprintf(stderr, "\nclosed_loop: interrupted after %d of %d runs; they are in %s: run "
                             "again with --resume for the rest\n",
                     first + static_cast<int>(results.size()), n, partial.c_str());
        // The shell's convention for an end by SIGINT: 128 plus signal number 2.
        return 130;
    }
    const double wall = elapsed();
    long solves = 0;
    // Counts the new runs only; the time covers nothing of the resumed ones, and including them
    // would inflate the rate.
    for (const auto& r : results) solves += r.solves;
    std::printf("%ld solves in %.2f s (%.0f solves/s)\n", solves, wall,
                wall > 0 ? solves / wall : 0.0);

    // Resumed and new runs are joined and sorted by index, so the order of the rows does not
    // depend on threads or interruptions.
    done.insert(done.end(), results.begin(), results.end());
    std::sort(done.begin(), done.end(),
              [](const run_result& a, const run_result& b) { return a.c.index < b.c.index; });
    // A shard's picture would show only part of the grid: plot after --merge.
    const int status = report(done, campaign_csv_text(done, key, total, s.shard, s.shards, s.duration),
                              folder, stem, !no_plot && s.shards == 1);
    // The old CSV was removed above, so one found here was made by this campaign. If it is
    // missing, .partial stays as the only copy of the rows and --resume can pick them up.
    if (std::filesystem::exists(csv)) std::filesystem::remove(partial, ec);
    return status;
}

}  // namespace

}  // namespace quolex3::closed_loop
