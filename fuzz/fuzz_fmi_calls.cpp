// SPDX-License-Identifier: BSD-2-Clause
// Random sequences of FMI calls with random arguments on one controller or
// vehicle instance, FMI 3.0 or 2.0: value references, counts, values (NaN,
// Inf, out of range), steps, modes, saved and serialised (and corrupted)
// states, log categories. Every call must return a defined status, every
// message reach the logger as plain text, and the applied inputs stay in
// their bounds after any successful step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "entry.h"
#include "fuzz/fuzz_support.h"
#include "instance.h"

namespace {

using namespace quolex3_fuzz;
namespace q = quolex3::fmi;

// abort() stays in force when NDEBUG is defined, unlike assert(), so every check also holds in an
// optimised build.
void check(bool ok) {
    if (!ok) std::abort();
}

// Any percent sign fails, so a format string passed on unexpanded shows up here. The price is that
// no message of the FMU may contain a literal percent sign.
void check_message(const char* category, const char* message) {
    check(category && message);
    for (const char* p = message; *p; ++p) check(*p != '%');
}

void logger3(fmi3InstanceEnvironment, fmi3Status status, fmi3String category, fmi3String message) {
    check(status >= fmi3OK && status <= fmi3Fatal);
    check_message(category, message);
}

// The variadic arguments are never read: the message has to be complete without them, and a
// leftover conversion fails in check_message().
void logger2(fmi2ComponentEnvironment, fmi2String name, fmi2Status status, fmi2String category,
             fmi2String message, ...) {
    check(name && status >= fmi2OK && status <= fmi2Fatal);
    check_message(category, message);
}

// Both overloads return a plain int in which 0 is OK for either FMI version, so callers can test
// one value. A warning is 1 and counts as not successful there.
int status_of(fmi3Status s) {
    check(s >= fmi3OK && s <= fmi3Fatal);
    return s;
}
int status_of(fmi2Status s) {
    check(s >= fmi2OK && s <= fmi2Fatal);
    return s;
}

// Values the FMU must take or refuse: ordinary ones, bounds, and the rest.
double value(byte_reader& in) {
    static const double table[] = {0.0,   -0.0, 0.02,     0.1,       0.5,
                                   1.0,   22.2, 80.0,     -0.6,      1000.0,
                                   1e300, NAN,  INFINITY, -INFINITY, 0.5235987755982988};
    const uint8_t pick = in.u8();
    // Picks below 200 wrap around the 15 table entries, e.g. 26 % 15 = 11 gives NAN; the other 56
    // picks take a raw double from the input.
    return pick < 200 ? table[pick % (sizeof table / sizeof table[0])] : in.f64();
}

double step_size(byte_reader& in) {
    // Zero and negative steps are in the table on purpose of refusal as much as success: pick 25
    // gives 25 % 9 = 7, the step -0.02.
    static const double table[] = {0.02, 0.01, 0.005, 0.004, 0.002, 0.03, 0.0, -0.02, 0.006};
    const uint8_t pick = in.u8();
    return pick < 240 ? table[pick % (sizeof table / sizeof table[0])] : in.f64();
}

// One instance under test plus what the harness remembers about it. It is built by aggregate
// initialisation, so the order of the fields must match the initialiser list in the entry
// function. The reader is held by reference: all methods and the main loop consume the same
// stream.
struct session {
    byte_reader& in;
    const q::model_info& model;
    int version;
    void* c = nullptr;
    // Handles owned by the session, at most three because each push_back is guarded by size() < 3.
    // They survive a reset of the instance and are freed at the end of the run.
    std::vector<void*> states;
    // Start time of the next ordinary step. It moves only after a step with status 0, goes back to
    // 0 on initialisation and reset whatever those calls return, and is not rolled back when a
    // saved state is restored.
    double t = 0;
    int steps = 0;

    std::uint32_t vr() {
        const uint8_t pick = in.u8();
        // Mostly a reference the model declares, otherwise any 32-bit number, which is usually
        // unknown to it. The modulo needs a model with at least one variable.
        return pick < 230 ? model.variables[pick % model.count].vr : in.next<std::uint32_t>();
    }

    void set_get(int kind, bool set) {
        // 0 to 3 references, so the empty call is covered, and the same reference may occur twice.
        const std::size_t nvr = in.u8() % 4;
        std::uint32_t vrs[4];
        for (std::size_t i = 0; i < nvr; ++i) vrs[i] = vr();
        std::size_t n = nvr + (in.u8() % 64);  // arrays take more elements
        if (in.u8() & 1) n = nvr;
        double reals[80];
        std::int32_t ints[80];
        bool bools[80];
        // All 80 elements are filled whatever nvr and n are, so a set call never passes on an
        // indeterminate value.
        for (std::size_t i = 0; i < 80; ++i) {
            reals[i] = value(in);
            ints[i] = static_cast<std::int32_t>(in.u8()) - 2;
            bools[i] = in.u8() & 1;
        }
        // The largest n from above is 3 + 63 = 66; the clamp keeps n within the buffers if those
        // ranges are ever widened.
        if (n > 80) n = 80;
        if (version == 3) {
            if (kind == 0)
                status_of(set ? fmi3SetFloat64(c, vrs, nvr, reals, n)
                              : fmi3GetFloat64(c, vrs, nvr, reals, n));
            else if (kind == 1)
                status_of(set ? fmi3SetInt32(c, vrs, nvr, ints, n)
                              : fmi3GetInt32(c, vrs, nvr, ints, n));
            else
                status_of(set ? fmi3SetBoolean(c, vrs, nvr, bools, n)
                              : fmi3GetBoolean(c, vrs, nvr, bools, n));
        } else {
            // FMI 2 has no element count, one value belongs to each reference, so n is ignored
            // here. Its booleans are ints, hence the ints buffer, which also offers values other
            // than 0 and 1, from -2 to 253.
            if (kind == 0)
                status_of(set ? fmi2SetReal(c, vrs, nvr, reals) : fmi2GetReal(c, vrs, nvr, reals));
            else if (kind == 1)
                status_of(set ? fmi2SetInteger(c, vrs, nvr, ints)
                              : fmi2GetInteger(c, vrs, nvr, ints));
            else
                status_of(set ? fmi2SetBoolean(c, vrs, nvr, ints)
                              : fmi2GetBoolean(c, vrs, nvr, ints));
        }
    }

    // After a successful step the applied inputs are within their bounds.
    void check_outputs() {
        if (model.kind != q::model_kind::controller) return;
        const std::uint32_t vrs[] = {20, 21, 22};
        double u[3];
        const int s = version == 3 ? status_of(fmi3GetFloat64(c, vrs, 3, u, 3))
                                   : status_of(fmi2GetReal(c, vrs, 3, u));
        if (s != 0) return;
        // Written as conditions that must hold, so a NaN in any of the three fails as well. The
        // bound on u[2] is also the last entry in the table of value(), which lets an input be set
        // exactly on it.
        check(u[0] >= 0 && u[0] <= 1 && u[1] >= 0 && u[1] <= 1 &&
              std::fabs(u[2]) <= 0.5235987755982988);
    }

    void step() {
        // The count runs over the whole input and is not cleared by a reset. From the 13th call
        // on, the method returns before reading any bytes.
        if (++steps > 12) return;  // a solve costs about a millisecond
        const double h = step_size(in);
        // One control byte in 16 replaces the expected start time by an arbitrary one.
        const double from = (in.u8() % 16) ? t : value(in);
        int s;
        if (version == 3) {
            // The outputs start with the opposite of what a good step must report, so a step that
            // returns OK without writing them fails the check below.
            bool event = true, terminate = true, early = true;
            double last = NAN;
            s = status_of(fmi3DoStep(c, from, h, true, &event, &terminate, &early, &last));
            if (s == 0) {
                check(!event && !terminate && !early && std::isfinite(last));
                t = last;
            }
        } else {
            s = status_of(fmi2DoStep(c, from, h, 1));
            // fmi2DoStep does not report the time reached, so it is computed here; the FMI 3
            // branch takes it from the instance.
            if (s == 0) t = from + h;
        }
        if (s == 0) check_outputs();
    }

    void state_call() {
        const uint8_t op = in.u8() % 5;
        // Stays null while nothing has been saved, which turns every operation but the first into
        // a no-op.
        void* s = states.empty() ? nullptr : states[in.u8() % states.size()];
        if (op == 0 && states.size() < 3) {
            void* fresh = nullptr;
            if ((version == 3 ? status_of(fmi3GetFMUState(c, &fresh))
                              : status_of(fmi2GetFMUstate(c, &fresh))) == 0)
                states.push_back(fresh);
        } else if (op == 1 && s) {
            (version == 3 ? status_of(fmi3SetFMUState(c, s)) : status_of(fmi2SetFMUstate(c, s)));
        } else if (op == 2 && s) {
            (version == 3 ? status_of(fmi3GetFMUState(c, &s)) : status_of(fmi2GetFMUstate(c, &s)));
        } else if ((op == 3 || op == 4) && s && states.size() < 3) {
            // Stays 0 if the size query is refused; the buffer is then empty, and the size > 0
            // test below keeps the modulo from dividing by zero.
            std::size_t size = 0;
            (version == 3 ? status_of(fmi3SerializedFMUStateSize(c, s, &size))
                          : status_of(fmi2SerializedFMUstateSize(c, s, &size)));
            std::vector<unsigned char> bytes(size);
            (version == 3 ? status_of(fmi3SerializeFMUState(c, s, bytes.data(), size))
                          : status_of(fmi2SerializeFMUstate(
                                c, s, reinterpret_cast<char*>(bytes.data()), size)));
            // With size 100, at = 205 is odd and alters byte 5, while at = 204 keeps only the
            // first 4 bytes. The "| 1" on the mask guarantees that at least one bit flips.
            if (op == 4 && size > 0) {  // corrupt a byte, or cut the end off
                const std::uint16_t at = in.u16();
                if (at & 1)
                    bytes[at % size] ^= in.u8() | 1;
                else
                    bytes.resize(at % size);
            }
            void* back = nullptr;
            // Damaged bytes may be refused or accepted. An accepted state joins the list and is
            // used by later calls like any other.
            if ((version == 3
                     ? status_of(fmi3DeserializeFMUState(c, bytes.data(), bytes.size(), &back))
                     : status_of(fmi2DeSerializeFMUstate(c, reinterpret_cast<char*>(bytes.data()),
                                                         bytes.size(), &back))) == 0)
                states.push_back(back);
        }
    }

    void logging() {
        static const char* names[] = {"logStatusError", "logSolverExit", "logSamples", "nonsense",
                                      nullptr};
        // A count of 0 goes with a null array; otherwise the chosen names may include an unknown
        // category or a null pointer.
        const std::size_t n = in.u8() % 3;
        const char* chosen[2] = {names[in.u8() % 5], names[in.u8() % 5]};
        const bool on = in.u8() & 1;
        (version == 3 ? status_of(fmi3SetDebugLogging(c, on, n > 2 ? 2 : n, n ? chosen : nullptr))
                      : status_of(fmi2SetDebugLogging(c, on, n > 2 ? 2 : n, n ? chosen : nullptr)));
    }

    // No call order is enforced: steps before initialisation or calls after termination are part
    // of the test, and only the status has to be defined. Steps own two of the twelve cases.
    void call(uint8_t op) {
        switch (op % 12) {
            case 0:
                if (version == 3) {
                    status_of(fmi3EnterInitializationMode(
                        c, false, 0, (in.u8() & 7) ? 0.0 : value(in), false, 0));
                } else {
                    // FMI 2 passes the start time in a separate call before entering
                    // initialisation; FMI 3 takes it as an argument. One time in eight it is an
                    // arbitrary value.
                    status_of(fmi2SetupExperiment(c, 0, 0, (in.u8() & 7) ? 0.0 : value(in), 0, 0));
                    status_of(fmi2EnterInitializationMode(c));
                }
                t = 0;
                break;
            case 1:
                (version == 3 ? status_of(fmi3ExitInitializationMode(c))
                              : status_of(fmi2ExitInitializationMode(c)));
                break;
            case 2: set_get(in.u8() % 3, true); break;
            case 3: set_get(in.u8() % 3, false); break;
            case 4:
            case 5: step(); break;
            case 6: state_call(); break;
            case 7:
                (version == 3 ? status_of(fmi3Terminate(c)) : status_of(fmi2Terminate(c)));
                break;
            case 8:
                (version == 3 ? status_of(fmi3Reset(c)) : status_of(fmi2Reset(c)));
                t = 0;
                break;
            case 9: logging(); break;
            case 10:
                if (version == 3) {
                    fmi3Clock clock = false;
                    const std::uint32_t r = vr();
                    status_of(fmi3GetClock(c, &r, 1, &clock));
                    status_of(fmi3EnterEventMode(c));
                } else {
                    fmi2Real last = 0;
                    status_of(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last));
                    status_of(fmi2CancelStep(c));
                }
                break;
            case 11: break;
        }
    }
};

}  // namespace

// The first byte fixes the setup, the rest is the call sequence. For example, head 6 has bits 1
// and 2 set: the controller through FMI 2 with a wrong token and a logger.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byte_reader in{data, size};
    const uint8_t head = in.u8();
    const q::model_info& model = head & 1 ? q::vehicle_model : q::controller_model;
    const int version = head & 2 ? 2 : 3;
    const q::token_text token = q::make_token(model);
    const char* given = (head & 4) ? "{not the token}" : token.text;
    session s{in, model, version, nullptr, {}, 0, 0};
    if (version == 3) {
        s.c = q::instantiate3(model, "fuzz", given, head & 8, false, nullptr,
                              (head & 16) ? nullptr : logger3);
    } else {
        // This struct ends with the block, before the first call on the instance, so instantiate2
        // must not leave the instance depending on its address.
        const fmi2CallbackFunctions callbacks{(head & 16) ? nullptr : logger2, nullptr, nullptr,
                                              nullptr, nullptr};
        s.c = q::instantiate2(model, "fuzz", fmi2CoSimulation, given, &callbacks, head & 8);
    }
    // A refused instantiation is a valid outcome, not a failure.
    if (!s.c) return 0;
    while (!in.empty()) s.call(in.u8());
    // The states go first, because freeing them needs the live instance.
    for (void* st : s.states)
        (version == 3 ? status_of(fmi3FreeFMUState(s.c, &st))
                      : status_of(fmi2FreeFMUstate(s.c, &st)));
    if (version == 3)
        fmi3FreeInstance(s.c);
    else
        fmi2FreeInstance(s.c);
    return 0;
}
