// SPDX-License-Identifier: BSD-2-Clause
// The cases of the comparison: the scenario table and a closed-loop sequence.
#pragma once

#include <string>
#include <vector>

#include <solver_QUOLEX3.h>

namespace quolex3 {

struct compare_case {
    std::string name;
    solver_QUOLEX3_params params;
};

std::vector<compare_case> scenario_cases();

// Every `stride`-th solve of the closed-loop sine-with-dwell run (empty when
// the demo is not built).
std::vector<compare_case> closed_loop_cases(int stride);

}  // namespace quolex3
