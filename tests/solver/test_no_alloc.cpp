// SPDX-License-Identifier: BSD-2-Clause
// A solve allocates nothing on the heap: global operator new/delete are
// replaced and malloc, calloc and realloc wrapped at link time
// (-Wl,--wrap=...), and every call made while counting is on is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "fixtures/scenarios.h"
#include "tests/solver/solver_support.h"

namespace {

bool counting = false;
long heap_calls = 0;

void note() {
    if (counting) ++heap_calls;
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);

void* __wrap_malloc(std::size_t n) {
    note();
    return __real_malloc(n);
}
void* __wrap_calloc(std::size_t n, std::size_t m) {
    note();
    return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, std::size_t n) {
    note();
    return __real_realloc(p, n);
}
}

void* operator new(std::size_t n) {
    note();
    if (void* p = __real_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    note();
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace sc = quolex3_scenarios;

// Counts heap calls during one solve.
long heap_calls_of(const solver_QUOLEX3_params& p, solver_QUOLEX3_stage_eval_fn f, int& flag) {
    static solver_QUOLEX3_output out;
    static solver_QUOLEX3_info info;
    heap_calls = 0;
    counting = true;
    flag = solver_QUOLEX3_solve(&p, &out, &info, nullptr, f);
    counting = false;
    return heap_calls;
}

TEST(NoAllocation, CountersSeeHeapUse) {
    heap_calls = 0;
    counting = true;
    // Through a pointer, so that the compiler cannot take malloc for the
    // library's (whose calls leave the counter alone); operator new called
    // directly, as a new-expression whose memory is unused may be elided.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void* volatile p = allocate(64);
    void* volatile q = ::operator new(sizeof(int));
    counting = false;
    std::free(p);
    ::operator delete(q);
    EXPECT_EQ(heap_calls, 2);
}

TEST(NoAllocation, SolvesOnEveryExitPath) {
    for (const sc::scenario& s : sc::table) {
        const solver_QUOLEX3_params p = sc::make_params(s);
        int flag = 0;
        EXPECT_EQ(heap_calls_of(p, solver_QUOLEX3_stage_eval, flag), 0) << s.name;
        EXPECT_EQ(flag, SOLVER_QUOLEX3_OPTIMAL) << s.name;
    }
    // Budget exits and failure exits allocate nothing either.
    solver_QUOLEX3_params p = sc::make_params(sc::table[0]);
    p.solver_timeout = 1e-15;
    int flag = 0;
    EXPECT_EQ(heap_calls_of(p, solver_QUOLEX3_stage_eval, flag), 0);
    EXPECT_EQ(flag, SOLVER_QUOLEX3_TIMEOUT_AT_INIT);
    p.solver_timeout = 0.0;
    solver_test::reset(solver_test::fault::nan_cost, 3);
    EXPECT_EQ(heap_calls_of(p, solver_test::faulty_stage_eval, flag), 0);
    EXPECT_EQ(flag, SOLVER_QUOLEX3_NO_PROGRESS);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
