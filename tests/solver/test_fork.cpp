// SPDX-License-Identifier: BSD-2-Clause
// fork() while a solve runs: the child has only the forking thread. The
// internal workspace of solver_QUOLEX3_solve is made idle there unless the
// forking thread is the one solving (a fork from inside the stage callback);
// a caller's own workspace stays claimed until the caller resets it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "solver_QUOLEX3.h"
#include "fixtures/scenarios.h"
#include "fixtures/stage_hook.h"

namespace {

namespace sc = quolex3_scenarios;

// What the child does after fork(), and the exit flag it must see.
enum class in_child {
    solve_internal,           // solver_QUOLEX3_solve
    solve_own,                // solver_QUOLEX3_solve_ws on the solving workspace
    reset_then_solve_own,     // solver_QUOLEX3_workspace_reset first
};

struct fork_case {
    const char* what;
    bool from_callback;       // the solving thread forks; else another thread
    bool internal;            // the running solve is on the internal workspace
    in_child child;
    int expected;             // exit flag in the child
};

solver_QUOLEX3_params problem;
solver_QUOLEX3_workspace own;
const fork_case* current = nullptr;
std::atomic<int> reached{0}, released{0};
int child_status = -1;

int child_call() {
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    switch (current->child) {
        case in_child::solve_internal:
            return solver_QUOLEX3_solve(&problem, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
        case in_child::reset_then_solve_own:
            solver_QUOLEX3_workspace_reset(&own);
            [[fallthrough]];
        case in_child::solve_own:
            return solver_QUOLEX3_solve_ws(&own, &problem, &out, &info, nullptr,
                                           solver_QUOLEX3_stage_eval);
    }
    return 0;
}

// Forks; the child reports through its exit status whether it saw the flag
// expected, the parent keeps the status.
void fork_and_check() {
    const pid_t pid = fork();
    if (pid == 0) _exit(child_call() == current->expected ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    child_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// At the first evaluation of stage 5: fork here, or hold the solve until the
// other thread has forked.
bool held = false;
void at_stage_five(const stage_hook::call& c) {
    if (c.stage != 5 || held) return;
    held = true;
    if (current->from_callback) {
        fork_and_check();
        return;
    }
    reached.store(1);
    while (released.load() == 0) std::this_thread::yield();
}

constexpr solver_QUOLEX3_stage_eval_fn holding_stage_eval = stage_hook::hooked<at_stage_five>;

int solve_held() {
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    return current->internal
               ? solver_QUOLEX3_solve(&problem, &out, &info, nullptr, holding_stage_eval)
               : solver_QUOLEX3_solve_ws(&own, &problem, &out, &info, nullptr, holding_stage_eval);
}

TEST(Fork, ChildOfASolvingProcess) {
    problem = sc::make_params(sc::table[3]);
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    const int ref = solver_QUOLEX3_solve(&problem, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
    const fork_case table[] = {
        {"other thread solving on the internal workspace", false, true, in_child::solve_internal, ref},
        {"forked from the callback of the internal workspace", true, true, in_child::solve_internal,
         SOLVER_QUOLEX3_BUSY},
        {"other thread solving on an own workspace", false, false, in_child::solve_own,
         SOLVER_QUOLEX3_BUSY},
        {"other thread solving on an own workspace, reset in the child", false, false,
         in_child::reset_then_solve_own, ref},
        // The internal workspace is not claimed by a solve on an own one.
        {"other thread solving on an own workspace, internal in the child", false, false,
         in_child::solve_internal, ref},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        current = &c;
        held = false;
        reached.store(0);
        released.store(0);
        child_status = -1;
        solver_QUOLEX3_workspace_init(&own);
        int exitflag = 0;
        std::thread solver([&] { exitflag = solve_held(); });
        if (!c.from_callback) {
            while (reached.load() == 0) std::this_thread::yield();
            fork_and_check();
            released.store(1);
        }
        solver.join();
        EXPECT_EQ(child_status, 0);
        EXPECT_EQ(exitflag, ref);  // the parent's solve went on unharmed
    }
}

}  // namespace
