// SPDX-License-Identifier: BSD-2-Clause
// Solver instances: solves on caller-owned workspaces in many threads at once
// give the results of the same solves one after the other; a second call on a
// workspace that is solving is refused with SOLVER_QUOLEX3_BUSY and leaves the
// running solve intact; zero-filled storage is an idle workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "solver_QUOLEX3.h"
#include "fixtures/scenarios.h"
#include "tests/solver/solver_support.h"

namespace {

namespace sc = quolex3_scenarios;

struct result {
    int exitflag;
    solver_QUOLEX3_output output;
    solver_QUOLEX3_info info;
};

// Everything of a result but the two clock readings, bit for bit.
void expect_same(const result& a, const result& b) {
    EXPECT_EQ(a.exitflag, b.exitflag);
    EXPECT_TRUE(solver_test::same_output(a.output, b.output));
    solver_QUOLEX3_info ia = a.info, ib = b.info;
    ia.solvetime = ib.solvetime = 0.0;
    ia.fevalstime = ib.fevalstime = 0.0;
    EXPECT_EQ(std::memcmp(&ia, &ib, sizeof ia), 0);
}

// Scenario table, random scenarios and a few warm-started closed-loop steps:
// problems of different iteration counts and exit paths (one with a budget
// of 1e-9 s: exit -12).
std::vector<solver_QUOLEX3_params> problems() {
    std::vector<solver_QUOLEX3_params> v;
    for (std::size_t i = 0; i < sc::table_size; ++i) v.push_back(sc::make_params(sc::table[i]));
    for (uint64_t seed = 1; seed <= 14; ++seed) v.push_back(sc::make_params(sc::random_scenario(seed)));
    solver_QUOLEX3_params p = sc::closed_loop_start(sc::table[2]);
    v.push_back(p);
    v.push_back(sc::make_params(sc::table[1], 1e-9));
    return v;
}

result solve_on(solver_QUOLEX3_workspace* ws, const solver_QUOLEX3_params& p) {
    result r{};
    r.output = solver_test::sentinel_output();
    r.info = solver_test::sentinel_info();
    r.exitflag = ws ? solver_QUOLEX3_solve_ws(ws, &p, &r.output, &r.info, nullptr,
                                              solver_QUOLEX3_stage_eval)
                    : solver_QUOLEX3_solve(&p, &r.output, &r.info, nullptr,
                                           solver_QUOLEX3_stage_eval);
    return r;
}

TEST(Instances, ParallelSolvesEqualSerialSolves) {
    const std::vector<solver_QUOLEX3_params> ps = problems();
    std::vector<result> serial;
    for (const auto& p : ps) serial.push_back(solve_on(nullptr, p));

    // Twelve threads, each with a heap workspace given to it uninitialised and
    // then initialised, each solving every problem from its own start offset
    // twice over, so that different problems run at the same moment.
    constexpr int threads = 12;
    std::vector<std::unique_ptr<solver_QUOLEX3_workspace>> ws;
    std::vector<std::vector<result>> got(threads, std::vector<result>(ps.size()));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        ws.emplace_back(new solver_QUOLEX3_workspace);
        std::memset(ws.back().get(), 0xA5, sizeof(solver_QUOLEX3_workspace));
        solver_QUOLEX3_workspace_init(ws.back().get());
    }
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t n = 0; n < 2 * ps.size(); ++n) {
                const std::size_t i = (n + 3 * t) % ps.size();
                got[t][i] = solve_on(ws[t].get(), ps[i]);
            }
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t) {
        for (std::size_t i = 0; i < ps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "thread " << t << " problem " << i);
            expect_same(got[t][i], serial[i]);
        }
    }
}

TEST(Instances, WorkspaceOnAThreadStackAndInAnArray) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[4]);
    const result ref = solve_on(nullptr, p);
    result on_stack{};
    std::thread([&] {
        solver_QUOLEX3_workspace local;
        solver_QUOLEX3_workspace_init(&local);
        on_stack = solve_on(&local, p);
    }).join();
    expect_same(on_stack, ref);

    std::unique_ptr<solver_QUOLEX3_workspace[]> array(new solver_QUOLEX3_workspace[3]());
    for (int i = 0; i < 3; ++i) expect_same(solve_on(&array[i], p), ref);
}

solver_QUOLEX3_workspace zero_filled;  // static: zero bytes, never initialised

TEST(Instances, ZeroFilledStaticWorkspaceNeedsNoInit) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[0]);
    expect_same(solve_on(&zero_filled, p), solve_on(nullptr, p));
}

// ---- A second call while a solve runs --------------------------------------

// The stage callback of the running solve: on its first evaluation of stage 5
// it makes the nested call (or lets another thread make it) and only then
// evaluates, so the running solve must go on unharmed.
struct nested_call {
    enum class how {
        from_callback,
        from_callback_default_entry,
        from_other_thread,
        init_from_callback,
        init_from_other_thread
    } kind;
    solver_QUOLEX3_workspace* ws = nullptr;
    solver_QUOLEX3_params params{};
    solver_QUOLEX3_output output{};
    solver_QUOLEX3_info info{};
    int exitflag = 0;
    bool done = false;
    std::atomic<int> stage_reached{0};
    std::atomic<int> other_done{0};
};

nested_call* nested = nullptr;

bool from_other_thread(nested_call::how kind) {
    return kind == nested_call::how::from_other_thread ||
           kind == nested_call::how::init_from_other_thread;
}

int call_again(nested_call& n) {
    if (n.kind == nested_call::how::init_from_callback ||
        n.kind == nested_call::how::init_from_other_thread)
        return solver_QUOLEX3_workspace_init(n.ws);
    return n.kind == nested_call::how::from_callback_default_entry
               ? solver_QUOLEX3_solve(&n.params, &n.output, &n.info, nullptr,
                                      solver_QUOLEX3_stage_eval)
               : solver_QUOLEX3_solve_ws(n.ws, &n.params, &n.output, &n.info, nullptr,
                                         solver_QUOLEX3_stage_eval);
}

// Before the model's evaluation of stage 5 (once per solve): the second call.
void call_from_stage_five(const stage_hook::call& c) {
    nested_call& n = *nested;
    if (c.stage == 5 && !n.done) {
        n.done = true;
        if (from_other_thread(n.kind)) {
            n.stage_reached.store(1);
            while (n.other_done.load() == 0) std::this_thread::yield();
        } else {
            n.exitflag = call_again(n);
        }
    }
}

constexpr solver_QUOLEX3_stage_eval_fn calling_stage_eval = stage_hook::hooked<call_from_stage_five>;

TEST(Instances, SecondCallOnASolvingWorkspaceIsBusy) {
    const solver_QUOLEX3_params outer = sc::make_params(sc::table[3]);
    const result ref = solve_on(nullptr, outer);
    // A second solve, or an init (which must leave a solving workspace alone).
    const nested_call::how kinds[] = {nested_call::how::from_callback,
                                      nested_call::how::from_callback_default_entry,
                                      nested_call::how::from_other_thread,
                                      nested_call::how::init_from_callback,
                                      nested_call::how::init_from_other_thread};
    for (nested_call::how kind : kinds) {
        SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(kind));
        auto ws = std::make_unique<solver_QUOLEX3_workspace>();
        nested_call n;
        n.kind = kind;
        n.ws = ws.get();
        n.params = sc::make_params(sc::table[7]);
        n.output = solver_test::sentinel_output();
        n.info = solver_test::sentinel_info();
        nested = &n;

        std::thread other;
        if (from_other_thread(kind)) {
            other = std::thread([&n] {
                while (n.stage_reached.load() == 0) std::this_thread::yield();
                n.exitflag = call_again(n);
                n.other_done.store(1);
            });
        }
        result r{};
        r.output = solver_test::sentinel_output();
        r.info = solver_test::sentinel_info();
        r.exitflag = kind == nested_call::how::from_callback_default_entry
                         ? solver_QUOLEX3_solve(&outer, &r.output, &r.info, nullptr,
                                                calling_stage_eval)
                         : solver_QUOLEX3_solve_ws(ws.get(), &outer, &r.output, &r.info, nullptr,
                                                   calling_stage_eval);
        if (other.joinable()) other.join();
        nested = nullptr;

        EXPECT_EQ(n.exitflag, SOLVER_QUOLEX3_BUSY);
        EXPECT_TRUE(solver_test::same_output(n.output, solver_test::sentinel_output()));
        const solver_QUOLEX3_info untouched = solver_test::sentinel_info();
        EXPECT_EQ(std::memcmp(&n.info, &untouched, sizeof untouched), 0);
        expect_same(r, ref);
        // The workspace is idle again afterwards.
        expect_same(solve_on(ws.get(), outer), ref);
    }
}

// ---- A callback that does not return -----------------------------------------

// Leaves the solve from stage 5 of the third evaluation, by a C++ exception
// or by longjmp.
enum class leave { by_exception, by_longjmp };
leave leaving = leave::by_exception;
int evaluations_of_stage_five = 0;
std::jmp_buf back;

struct callback_error {};

void leave_at_stage_five(const stage_hook::call& c) {
    if (c.stage != 5 || ++evaluations_of_stage_five < 3) return;
    if (leaving == leave::by_exception) throw callback_error{};
    std::longjmp(back, 1);
}

constexpr solver_QUOLEX3_stage_eval_fn leaving_stage_eval = stage_hook::hooked<leave_at_stage_five>;

// One solve on ws (NULL: the internal workspace) with leaving_stage_eval;
// true when it was left the way asked.
bool solve_and_leave(solver_QUOLEX3_workspace* ws, const solver_QUOLEX3_params& p) {
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    if (setjmp(back) != 0) return leaving == leave::by_longjmp;
    try {
        if (ws)
            solver_QUOLEX3_solve_ws(ws, &p, &out, &info, nullptr, leaving_stage_eval);
        else
            solver_QUOLEX3_solve(&p, &out, &info, nullptr, leaving_stage_eval);
    } catch (const callback_error&) {
        return leaving == leave::by_exception;
    }
    return false;
}

// An exception releases the workspace as it unwinds; after a longjmp the
// workspace stays claimed until solver_QUOLEX3_workspace_reset, on both
// entry points (NULL resets the internal one).
TEST(Instances, CallbackThatDoesNotReturn) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[3]);
    const result ref = solve_on(nullptr, p);
    auto own = std::make_unique<solver_QUOLEX3_workspace>();
    for (solver_QUOLEX3_workspace* ws : {own.get(), static_cast<solver_QUOLEX3_workspace*>(nullptr)}) {
        for (leave how : {leave::by_exception, leave::by_longjmp}) {
            SCOPED_TRACE(testing::Message() << (ws ? "own workspace, " : "internal workspace, ")
                                            << (how == leave::by_exception ? "exception" : "longjmp"));
            leaving = how;
            evaluations_of_stage_five = 0;
            ASSERT_TRUE(solve_and_leave(ws, p));
            if (how == leave::by_longjmp) {
                EXPECT_EQ(solve_on(ws, p).exitflag, SOLVER_QUOLEX3_BUSY);
                solver_QUOLEX3_workspace_reset(ws);
            }
            expect_same(solve_on(ws, p), ref);
        }
    }
}

// ---- Storage the solver must not use ----------------------------------------

// Storage never initialised is told apart from a running solve (its flag
// holds neither value); a misaligned workspace is refused before any access.
// Neither writes a record; init makes the first usable, never the second.
TEST(Instances, UninitialisedOrMisalignedStorageIsRefused) {
    const solver_QUOLEX3_params p = sc::make_params(sc::table[0]);
    const result ref = solve_on(nullptr, p);

    auto garbage = std::make_unique<solver_QUOLEX3_workspace>();
    std::memset(garbage.get(), 0xA5, sizeof *garbage);
    const result r = solve_on(garbage.get(), p);
    EXPECT_EQ(r.exitflag, SOLVER_QUOLEX3_NOT_INITIALISED);
    EXPECT_TRUE(solver_test::same_output(r.output, solver_test::sentinel_output()));
    EXPECT_EQ(solver_QUOLEX3_workspace_init(garbage.get()), 0);
    expect_same(solve_on(garbage.get(), p), ref);

#pragma pack(push, 1)
    struct packed {
        char tag;
        solver_QUOLEX3_workspace ws;
    };
#pragma pack(pop)
    auto buffer = std::make_unique<unsigned char[]>(sizeof(solver_QUOLEX3_workspace) + 16);
    auto in_packed = std::make_unique<packed>();
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(buffer.get());
    const std::uintptr_t aligned = (base + 7) & ~std::uintptr_t(7);
    struct misplaced {
        const char* what;
        solver_QUOLEX3_workspace* ws;
    };
    const misplaced table[] = {
        {"byte offset 1", reinterpret_cast<solver_QUOLEX3_workspace*>(aligned + 1)},
        {"byte offset 4", reinterpret_cast<solver_QUOLEX3_workspace*>(aligned + 4)},
        {"packed struct member",
         reinterpret_cast<solver_QUOLEX3_workspace*>(reinterpret_cast<unsigned char*>(in_packed.get()) + 1)},
    };
    for (const auto& m : table) {
        SCOPED_TRACE(m.what);
        unsigned char* bytes = reinterpret_cast<unsigned char*>(m.ws);
        std::memset(bytes, 0, sizeof(solver_QUOLEX3_workspace));
        EXPECT_EQ(solver_QUOLEX3_workspace_init(m.ws), SOLVER_QUOLEX3_MISALIGNED);
        const result bad = solve_on(m.ws, p);
        EXPECT_EQ(bad.exitflag, SOLVER_QUOLEX3_MISALIGNED);
        EXPECT_TRUE(solver_test::same_output(bad.output, solver_test::sentinel_output()));
        const solver_QUOLEX3_info untouched = solver_test::sentinel_info();
        EXPECT_EQ(std::memcmp(&bad.info, &untouched, sizeof untouched), 0);
        // Nothing of the storage was touched either.
        EXPECT_EQ(std::count(bytes, bytes + sizeof(solver_QUOLEX3_workspace), 0),
                  static_cast<std::ptrdiff_t>(sizeof(solver_QUOLEX3_workspace)));
    }
}

}  // namespace
