// SPDX-License-Identifier: BSD-2-Clause
// Firmware for a Cortex-M7: solves the scenario table and the warm-started
// closed loops of the host's golden record and prints, per solve, the exit
// flag, the iterations and the bits of the objective over semihosting; then
// a solve with a budget too small for the initialisation, which the clock
// hook must detect. scripts/firmware.sh compares the lines with the host.
#include <stdint.h>

#include "board.h"
#include "solver_QUOLEX3.h"
#include "fixtures/scenarios.h"

namespace {

namespace sc = quolex3_scenarios;

// A line is built in a fixed buffer: no allocation, no stdio.
struct line {
    char text[160];
    int n = 0;
    line& put(const char* s) {
        while (*s && n < int(sizeof text) - 2) text[n++] = *s++;
        return *this;
    }
    line& put(long long v) {
        char digits[24];
        int k = 0;
        const bool negative = v < 0;
        unsigned long long u = negative ? 0ull - (unsigned long long)v : (unsigned long long)v;
        do {
            digits[k++] = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) put("-");
        while (k > 0 && n < int(sizeof text) - 2) text[n++] = digits[--k];
        return *this;
    }
    line& hex(double x) {
        uint64_t b;
        __builtin_memcpy(&b, &x, sizeof b);
        for (int i = 15; i >= 0 && n < int(sizeof text) - 2; --i) {
            text[n++] = "0123456789abcdef"[(b >> (4 * i)) & 0xf];
        }
        return *this;
    }
    void write() {
        text[n++] = '\n';
        text[n] = '\0';
        semihosting_write(text);
    }
};

solver_QUOLEX3_output output;
solver_QUOLEX3_info info;

int solve(const char* tag, const solver_QUOLEX3_params& p) {
    const int flag = solver_QUOLEX3_solve(&p, &output, &info, nullptr, solver_QUOLEX3_stage_eval);
    line()
        .put(tag)
        .put(" flag ")
        .put(flag)
        .put(" it ")
        .put(info.it)
        .put(" pobj ")
        .hex(info.pobj)
        .put(" us ")
        .put((long long)(info.solvetime * 1e6))
        .write();
    return flag;
}

}  // namespace

int main() {
    clock_start();
    for (const sc::scenario& s : sc::table) solve(s.name, sc::make_params(s));
    for (const sc::scenario& s : sc::table) {
        solver_QUOLEX3_params p = sc::closed_loop_start(s);
        for (int step = 0; step < 25; ++step) {
            solve("closed_loop", p);
            p = sc::closed_loop_next(s, p, output, step);
        }
    }
    // The time budget through the clock hook: 1 ns is used up by the
    // initialisation.
    const int flag = solve("budget", sc::make_params(sc::table[0], 1e-9));
    line().put("stack ").put((long long)stack_used()).write();
    line().put(flag == SOLVER_QUOLEX3_TIMEOUT_AT_INIT ? "done" : "budget not detected").write();
    return flag == SOLVER_QUOLEX3_TIMEOUT_AT_INIT ? 0 : 1;
}
