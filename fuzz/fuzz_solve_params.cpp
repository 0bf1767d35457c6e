// SPDX-License-Identifier: BSD-2-Clause
// The solve on arbitrary input-record bytes: any doubles (NaN, Inf,
// denormals, huge values) and any time budget. The bytes are the record
// itself; a short input leaves the rest zero. Checks the exit flag, the
// iteration count and what the solve may and may not write on each exit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "solver_QUOLEX3.h"
#include "fixtures/stage_hook.h"

namespace {

using namespace quolex3_fuzz;

// Outlives a single run, so it is set back to zero before each solve.
int stage_calls = 0;

void count_call(const stage_hook::call&) { ++stage_calls; }

bool known_flag(int flag) {
    switch (flag) {
        case SOLVER_QUOLEX3_OPTIMAL:
        case SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED:
        case SOLVER_QUOLEX3_TIMEOUT:
        case SOLVER_QUOLEX3_TIMEOUT_AT_INIT:
        case SOLVER_QUOLEX3_KKT_FAILURE:
        case SOLVER_QUOLEX3_INVALID_NUMBER:
        case SOLVER_QUOLEX3_NO_PROGRESS: return true;
        default: return false;
    }
}

// True only if every stage still holds the fill pattern; a single changed entry counts as written.
bool output_untouched(const solver_QUOLEX3_output& out) {
    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k) {
        if (!all_bits(solver_QUOLEX3_output_stage_const(&out, k), SOLVER_QUOLEX3_STAGE_SIZE,
                      canary_bits)) {
            return false;
        }
    }
    return true;
}

// A written output record carries xinit, bit for bit, in entries 11 ... 16 of x01.
bool output_carries_xinit(const solver_QUOLEX3_output& out, const solver_QUOLEX3_params& p) {
    // memcmp rather than ==, so a NaN in xinit matches itself and 0.0 does not pass for -0.0.
    return std::memcmp(out.x01 + 11, p.xinit, sizeof p.xinit) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static records keep their contents from one input to the next, so everything the checks rely
    // on is set again before the solve.
    static solver_QUOLEX3_params params;
    static solver_QUOLEX3_params copy;
    static solver_QUOLEX3_output out;
    static solver_QUOLEX3_info info;
    std::memset(&params, 0, sizeof params);
    std::memcpy(&params, data, size < sizeof params ? size : sizeof params);
    copy = params;

    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k) {
        fill_bits(solver_QUOLEX3_output_stage(&out, k), SOLVER_QUOLEX3_STAGE_SIZE, canary_bits);
    }
    const double sentinel = from_bits(canary_bits);
    // Outside [0, 500], so a solve that never sets the count fails the range check.
    info.it = -77;
    info.it2opt = 0x5A5A;
    // Marks the measures as not yet written. Later tests compare its bits, which works whatever
    // number the pattern stands for.
    info.res_eq = info.res_ineq = info.rsnorm = info.rcompnorm = sentinel;
    info.pobj = info.mu = info.solvetime = info.fevalstime = sentinel;
    stage_calls = 0;

    const int flag = solver_QUOLEX3_solve(&params, &out, &info, nullptr,
                                          stage_hook::hooked<count_call>);

    check(known_flag(flag), "exit flag is one of the seven");
    check(std::memcmp(&params, &copy, sizeof params) == 0, "input record not written");
    check(info.it >= 0 && info.it <= SOLVER_QUOLEX3_MAX_ITERATIONS, "it in [0, 500]");
    check(info.it2opt == 0x5A5A, "it2opt never written");
    // A round evaluates each of the ten stages once, and even a solve that fails at once has done
    // the initial round.
    check(stage_calls % 10 == 0 && stage_calls >= 10, "whole rounds of ten stage calls");
    // With it = 0 this allows 20 calls, the initial round and that of a step not yet counted; with
    // it = 500 it allows 5020.
    check(stage_calls <= 10 * (info.it + 2), "at most one round per step plus the initial one");
    check(info.fevalstime >= 0.0, "fevalstime set and non-negative");
    // Holds on every exit: a record that is partly written but lacks xinit in x01 satisfies
    // neither side.
    check(output_untouched(out) || output_carries_xinit(out, params), "output record whole");

    // Zero, negative and NaN timeouts all make this false, so they mean no budget. An input too
    // short to reach the field leaves it zero and lands here too.
    const bool budget = params.solver_timeout >= 1e-15;
    if (!budget)
        check(flag != SOLVER_QUOLEX3_TIMEOUT && flag != SOLVER_QUOLEX3_TIMEOUT_AT_INIT,
              "no budget exit without a budget");

    // Only the initial round was evaluated and no iteration completed. Both conditions are needed,
    // since it can still be 0 after a second round.
    const bool at_initial_point = stage_calls == 10 && info.it == 0;
    const bool early_return = flag == SOLVER_QUOLEX3_KKT_FAILURE ||
                              (flag == SOLVER_QUOLEX3_INVALID_NUMBER && at_initial_point);
    if (early_return) {
        check(same_bits(info.solvetime, sentinel), "solvetime not written on an early return");
    } else {
        // The comparison is false for NaN, so this also demands a real number.
        check(info.solvetime >= 0.0, "solvetime written");
    }

    switch (flag) {
        case SOLVER_QUOLEX3_OPTIMAL:
            check(info.it >= 1, "optimal needs a completed iteration");
            check(output_carries_xinit(out, params), "optimal writes the output record");
            break;
        case SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED:
            // The limit may be reported only at exactly the full count, never earlier.
            check(info.it == SOLVER_QUOLEX3_MAX_ITERATIONS, "iteration limit at it = 500");
            break;
        case SOLVER_QUOLEX3_TIMEOUT:
            check(info.it >= 1, "budget exit 2 needs a completed iteration");
            check(output_carries_xinit(out, params), "budget exit writes the output record");
            break;
        case SOLVER_QUOLEX3_TIMEOUT_AT_INIT:
            // An exact comparison: mu must still be the initial constant, as any update or
            // rounding would show.
            check(info.it == 0 && info.mu == 0.1, "budget exit at init: it 0, mu 0.1");
            check(output_carries_xinit(out, params), "budget exit writes the initial iterate");
            check(same_bits(info.res_eq, sentinel), "budget exit at init writes no measures");
            break;
        // After the initial point nothing more is asked of the output record than the either-or
        // test above, which allows it to be written or untouched.
        case SOLVER_QUOLEX3_INVALID_NUMBER:
            if (at_initial_point) {
                check(info.fevalstime == 0.0, "fevalstime 0 after a NaN at the initial point");
                check(output_untouched(out), "no output record after a NaN at the initial point");
            }
            break;
        // For example, residuals of 1500 and 600 sum to 2100, so the record must be untouched,
        // while 1500 and 400 give 1900 and allow either. The negated comparison puts a NaN sum on
        // the untouched side.
        case SOLVER_QUOLEX3_KKT_FAILURE:
            // Before the first measures (the multiplier estimate) nothing can
            // have been stored; in the first pass only an iterate below 2000.
            if (stage_calls == 10 &&
                (same_bits(info.res_eq, sentinel) || !(info.res_eq + info.res_ineq < 2000.0)))
                check(output_untouched(out), "no output record before a best iterate");
            break;
        // Unknown flags have already failed at known_flag(), so nothing is let through here.
        default: break;
    }
    return 0;
}
