// SPDX-License-Identifier: BSD-2-Clause
// The campaign CSV: one row per run, shards merged into the whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "campaign.h"

namespace quolex3::closed_loop {

// Exit flags as "flag:count flag:count" in ascending order of flag.
std::string flags_text(const std::map<int, int>& flags);
// The solves of a run that did not end at flag 1.
int not_optimal(const run_result& r);

// The first line "# campaign <key> cases <n> shard <i>/<n> duration <s>"
// (the settings' duration, 0 for the default: with the rows' cases it gives
// the key) and the column header, and one run's row, each ending in a newline.
std::string campaign_csv_head(uint64_t key, int total_cases, int shard, int shards,
                              double duration);
std::string campaign_csv_row(const run_result& r);

// One row per run after campaign_csv_head.
std::string campaign_csv_text(const std::vector<run_result>& results, uint64_t key,
                              int total_cases, int shard, int shards, double duration);
// Writes campaign_csv_text: empty on success, else the reason.
std::string write_campaign_csv(const std::string& path, const std::vector<run_result>& results,
                               uint64_t key, int total_cases, int shard, int shards,
                               double duration);

struct campaign_file {
    uint64_t key = 0;
    int total_cases = 0;
    double duration = 0;
    std::vector<run_result> results;
};

// Reads a campaign CSV; false with `error` naming the file and line on
// failure. A campaign of no cases and a file cut short (a last line without
// its line end) are refused.
bool read_campaign_csv(const std::string& path, campaign_file& file, std::string& error);

// Reads the rows of a campaign's .partial file (the rows in the order their
// runs finished, written while the campaign runs) or of a finished CSV. A
// last line without its end, where the writer was stopped, is dropped. The
// shard is zero-based. False with `error` naming the file and line.
bool read_partial_campaign_csv(const std::string& path, campaign_file& file, int& shard,
                               int& shards, std::string& error);

// Merges shard files of one campaign into the whole: same key, every case
// exactly once, and the key recomputed from the rows' case fields. On
// failure returns false with `error` naming the problem.
bool merge_campaign_files(const std::vector<campaign_file>& files, campaign_file& whole,
                          std::string& error);

}  // namespace quolex3::closed_loop
