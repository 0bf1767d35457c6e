// SPDX-License-Identifier: BSD-2-Clause
// The solve of a realistic scenario through a stage callback that wraps the
// real one and corrupts its results as the fuzz bytes say: NaN, infinities,
// huge or tiny entries in any output of any call. The solve must end with
// one of the seven flags and within the iteration limit; a hang shows as a
// fuzzer timeout.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_support.h"
#include "solver_QUOLEX3.h"
#include "fixtures/scenarios.h"
#include "fixtures/stage_hook.h"

namespace {

using namespace quolex3_fuzz;

byte_reader corruption{nullptr, 0};
int stage_calls = 0;

double corrupt_value(uint8_t kind) {
    switch (kind % 10) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return -std::numeric_limits<double>::quiet_NaN();
        case 2: return std::numeric_limits<double>::infinity();
        case 3: return -std::numeric_limits<double>::infinity();
        case 4: return 1e300;
        case 5: return -1e300;
        case 6: return 4.9e-324;
        case 7: return 0.0;
        case 8: return 1e15;
        default: return corruption.f64();  // any bit pattern
    }
}

// One corruption: which output, which entry, what value.
void corrupt_once(double* objective, double* gradient, double* dyn, double* dyn_jac, double* ineq,
                  double* ineq_jac) {
    const uint8_t target = corruption.u8();
    const uint16_t entry = corruption.u16();
    const double v = corrupt_value(corruption.u8());
    switch (target % 6) {
        case 0: if (objective) *objective = v; break;
        case 1: if (gradient) gradient[entry % 17] = v; break;
        case 2: if (dyn) dyn[entry % 6] = v; break;
        case 3: if (dyn_jac) dyn_jac[entry % 102] = v; break;
        case 4: if (ineq) ineq[entry % 16] = v; break;
        default: if (ineq_jac) ineq_jac[entry % 272] = v; break;
    }
}

void count_call(const stage_hook::call&) { ++stage_calls; }

// Each call reads one control byte while bytes remain: its low bits give
// the number of corruptions (1 ... 4; none when the high bit is clear).
void corrupt(const stage_hook::call& c) {
    if (corruption.empty()) return;
    const uint8_t control = corruption.u8();
    if (!(control & 0x80)) return;
    for (int n = control & 0x03; n >= 0; --n) {
        corrupt_once(c.objective, c.gradient, c.dynamics, c.dynamics_jacobian, c.inequalities,
                     c.inequalities_jacobian);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace sc = quolex3_scenarios;
    if (size < 2) return 0;
    // Byte 0: the scenario; byte 1: warm (closed-loop start) or plain guess;
    // the rest drives the corruption.
    const sc::scenario& s = sc::table[data[0] % sc::table_size];
    static solver_QUOLEX3_params params;
    params = (data[1] & 1) ? sc::closed_loop_start(s) : sc::make_params(s);
    corruption = byte_reader{data + 2, size - 2};
    stage_calls = 0;

    static solver_QUOLEX3_output out;
    static solver_QUOLEX3_info info;
    std::memset(&out, 0, sizeof out);
    std::memset(&info, 0, sizeof info);
    const int flag = solver_QUOLEX3_solve(&params, &out, &info, nullptr,
                                          stage_hook::hooked<count_call, corrupt>);

    check(flag == SOLVER_QUOLEX3_OPTIMAL || flag == SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED ||
              flag == SOLVER_QUOLEX3_KKT_FAILURE || flag == SOLVER_QUOLEX3_INVALID_NUMBER ||
              flag == SOLVER_QUOLEX3_NO_PROGRESS,
          "a flag of a solve without budget");
    check(info.it >= 0 && info.it <= SOLVER_QUOLEX3_MAX_ITERATIONS, "it in [0, 500]");
    check(stage_calls <= 10 * (SOLVER_QUOLEX3_MAX_ITERATIONS + 1), "bounded number of evaluations");
    check(info.it2opt == 0, "it2opt stays 0");
    return 0;
}
