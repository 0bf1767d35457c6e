// SPDX-License-Identifier: BSD-2-Clause
// The FMUs' libraries called as an importer calls them: the vehicle against
// the closed loop's plant, the refusals of bad calls (status, logged message,
// what the instance can do afterwards), state save and restore, and
// instances side by side in threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fmi_library.h"
#include "quolex3_closed_loop.h"
#include "variables.h"

namespace {

namespace cl = quolex3::closed_loop;
namespace q = quolex3::fmi;
using quolex3::fmi_test::fmu_library;

// One record type serves both FMI versions; capture2 converts its status to the 3.0 enum.
struct log_record {
    fmi3Status status;
    std::string category, message;
};

void capture(fmi3InstanceEnvironment env, fmi3Status status, fmi3String category,
             fmi3String message) {
    // env is the address of the log vector given at instantiation. The strings are copied, so a
    // record stays valid after the callback has returned.
    static_cast<std::vector<log_record>*>(env)->push_back({status, category, message});
}

void capture2(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String category,
              fmi2String message, ...) {
    // The cast keeps the meaning because OK, warning, discard, error and fatal have the same
    // numbers, 0 to 4, in both enums.
    static_cast<std::vector<log_record>*>(env)->push_back(
        {static_cast<fmi3Status>(status), category, message});
}

fmi3ValueReference vr(const q::model_info& m, const char* name) {
    return m.variables[q::index_of(m, name)].vr;
}

// The library is loaded at the first call and stays loaded until the program exits, so it outlives
// the instances of the tests. Initialisation of a local static is thread-safe, and the parallel
// test shares this one object.
fmu_library& controller_library() {
    static fmu_library lib(QUOLEX3_CONTROLLER_LIBRARY);
    return lib;
}
fmu_library& vehicle_library() {
    static fmu_library lib(QUOLEX3_VEHICLE_LIBRARY);
    return lib;
}

// An FMI 3.0 instance in step mode at t = 0, its log in `log`.
struct instance3 {
    fmu_library& lib;
    const q::model_info& model;
    // The FMU is given this vector's address as its environment, so an instance3 must stay where
    // it was constructed for as long as the FMU may log.
    std::vector<log_record> log;
    fmi3Instance in = nullptr;
    // The test's own clock, passed to fmi3DoStep as the current time. Restoring or resetting the
    // FMU does not change it, so the tests set it themselves.
    double t = 0;

    // The temporary token lives until the instantiation call has returned. A refused instantiation
    // leaves in null, which the destructor tolerates.
    instance3(fmu_library& l, const q::model_info& m, bool start = true) : lib(l), model(m) {
        in = lib.fmi3InstantiateCoSimulation("test", q::make_token(m).text, "", false, true, false,
                                             false, nullptr, 0, &log, capture, nullptr);
        if (in && start) {
            lib.fmi3EnterInitializationMode(in, false, 0, 0, false, 0);
            lib.fmi3ExitInitializationMode(in);
        }
    }
    ~instance3() {
        if (in) lib.fmi3FreeInstance(in);
    }
    fmi3Status set(const char* name, double v) {
        const fmi3ValueReference r = vr(model, name);
        return lib.fmi3SetFloat64(in, &r, 1, &v, 1);
    }
    double get(const char* name) {
        const fmi3ValueReference r = vr(model, name);
        // The status is dropped here; a refused read shows as NaN, which compares unequal to
        // everything.
        double v = NAN;
        lib.fmi3GetFloat64(in, &r, 1, &v, 1);
        return v;
    }
    fmi3Status step(double h) {
        bool event = false, terminate = false, early = false;
        double last = 0;
        const fmi3Status s = lib.fmi3DoStep(in, t, h, true, &event, &terminate, &early, &last);
        // The time comes from the FMU and not from t + h, so rounding in the test cannot make the
        // two clocks differ. After a refused step t is unchanged.
        if (s == fmi3OK) t = last;
        return s;
    }
    // Searches the whole log, so an earlier record with the same status and text also counts.
    bool logged(fmi3Status s, const std::string& text) const {
        for (const auto& r : log)
            if (r.status == s && r.message.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(FmiLibraries, ExportEveryFunctionAnImporterLooksUp) {
    for (fmu_library* lib : {&controller_library(), &vehicle_library()}) {
        // This has to come first: missing is also empty when nothing was loaded, and the version
        // calls below would then go through null pointers.
        ASSERT_TRUE(lib->handle);
        EXPECT_EQ(lib->missing, "");
        EXPECT_STREQ(lib->fmi3GetVersion(), "3.0");
        EXPECT_STREQ(lib->fmi2GetVersion(), "2.0");
        EXPECT_STREQ(lib->fmi2GetTypesPlatform(), "default");
    }
}

// The vehicle over one 20 ms step, and over ten 2 ms steps, is plant_sample.
TEST(VehicleFmu, StepsArePlantSamplesBitForBit) {
    const cl::plant_input u{0.3, 0.1, 0.05};
    const cl::stage_params p{0, 0, 0, 1000, 0.1};
    // With 10 the sample is one call of 10 * 0.002 = 0.02 s, with 1 it is ten calls of 0.002 s.
    // Both must end on the same bits, so splitting a step may not change the arithmetic.
    for (const int substeps_per_call : {10, 1}) {
        instance3 v(vehicle_library(), q::vehicle_model);
        // The FMU is not told this speed; the reference starts from 80 km/h because that is the
        // vehicle's default start.
        cl::plant_state x = cl::rolling_state(80.0 / 3.6);
        for (int sample = 0; sample < 25; ++sample) {
            ASSERT_EQ(v.set("throttle", u[0]), fmi3OK);
            ASSERT_EQ(v.set("brake", u[1]), fmi3OK);
            ASSERT_EQ(v.set("steering", u[2]), fmi3OK);
            for (int n = 0; n < 10 / substeps_per_call; ++n)
                ASSERT_EQ(v.step(substeps_per_call * 0.002), fmi3OK);
            x = cl::plant_sample(x, u, p);
            // The order is that of the plant_state elements, since names[i] is compared with x[i].
            const char* names[] = {
                "previous_steering", "wheel_speed_front", "wheel_speed_rear", "sideslip", "speed",
                "yaw_rate"};
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(v.get(names[i]), x[i]) << names[i] << " sample " << sample;
        }
    }
}

// Heading and lateral position are the campaign's lateral_positions.
TEST(VehicleFmu, LateralPositionIsTheCampaignsIntegral) {
    cl::simulation_settings s;
    s.duration = 3.0;
    s.driver.set_speed = 80.0 / 3.6;  // the vehicle's default rolling start
    const auto rows = cl::run_closed_loop(s);
    const auto y = cl::lateral_positions(rows);
    instance3 v(vehicle_library(), q::vehicle_model);
    // The input of row i leads to the state of row i + 1, so the last row has no successor to
    // compare. Writing i + 1 < size also avoids the wrap-around of size() - 1 for an empty result.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            v.set(k == 0 ? "throttle" : k == 1 ? "brake" : "steering", rows[i].step.applied[k]);
        ASSERT_EQ(v.step(0.02), fmi3OK);
        // Element 5 of the state is the yaw rate, as in the name list of the test above.
        ASSERT_EQ(v.get("yaw_rate"), rows[i + 1].state[5]);
        ASSERT_EQ(v.get("lateral_position"), y[i + 1]) << "sample " << i + 1;
    }
}

// What each bad call returns, what it logs, and whether the instance still
// steps afterwards (a refused value changes nothing; an error needs a reset).
struct bad_call {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing; they
    // receive the instance as their argument.
    fmi3Status (*call)(instance3&);
    fmi3Status expected;
    // A part of the logged text, found as a substring, not the whole message.
    const char* message;
};

// Each row runs on a new instance in step mode at t = 0. The expected status also selects the
// follow-up: after fmi3Discard the instance must step on, after fmi3Error it must refuse until it
// is reset.
const bad_call bad_calls[] = {
    {"NaN input", [](instance3& c) { return c.set("speed", NAN); }, fmi3Discard, "not finite"},
    {"infinite parameter", [](instance3& c) { return c.set("drive_gain", INFINITY); }, fmi3Discard,
     "not finite"},
    {"request out of range", [](instance3& c) { return c.set("throttle_request", 1.5); },
     fmi3Discard, "out of range"},
    {"slip bound out of range", [](instance3& c) { return c.set("slip_bound", 0.0); }, fmi3Discard,
     "out of range"},
    {"set an output", [](instance3& c) { return c.set("throttle", 0.5); }, fmi3Error,
     "not settable"},
    {"fixed parameter in step mode", [](instance3& c) { return c.set("sample_period", 0.02); },
     fmi3Error, "not settable"},
    {"unknown value reference",
     [](instance3& c) {
         const fmi3ValueReference r = 999;
         double v = 0;
         return c.lib.fmi3SetFloat64(c.in, &r, 1, &v, 1);
     },
     fmi3Error, "unknown value reference"},
    {"value reference of another type",
     [](instance3& c) {
         // exitflag is an Int32 variable, as the last test reads it, so the Float64 getter has to
         // refuse it.
         const fmi3ValueReference r = vr(c.model, "exitflag");
         double v = 0;
         return c.lib.fmi3GetFloat64(c.in, &r, 1, &v, 1);
     },
     fmi3Error, "another type"},
    {"array with too few values",
     [](instance3& c) {
         // The variable has 60 values and the call offers room for 59. The buffer itself holds 60,
         // so only the count is wrong.
         const fmi3ValueReference r = vr(c.model, "predicted_states");
         double v[60];
         return c.lib.fmi3GetFloat64(c.in, &r, 1, v, 59);
     },
     fmi3Error, "nValues"},
    {"null values",
     [](instance3& c) {
         const fmi3ValueReference r = vr(c.model, "speed");
         return c.lib.fmi3SetFloat64(c.in, &r, 1, nullptr, 1);
     },
     fmi3Error, "null array"},
    {"step past a sample instant", [](instance3& c) { return c.step(0.03); }, fmi3Error,
     "would pass the sample instant"},
    {"step from the wrong time",
     [](instance3& c) {
         // Only the test's clock moves; the FMU is still at 0, so the step starts from a time it
         // does not have. The test sets the clock back afterwards.
         c.t = 0.5;
         return c.step(0.02);
     },
     fmi3Error, "is not the FMU's time"},
    {"step of zero", [](instance3& c) { return c.step(0.0); }, fmi3Error, "is not a step"},
    {"event mode", [](instance3& c) { return c.lib.fmi3EnterEventMode(c.in); }, fmi3Error,
     "no event mode"},
    {"a clock",
     [](instance3& c) {
         const fmi3ValueReference r = 1;
         fmi3Clock v = false;
         return c.lib.fmi3GetClock(c.in, &r, 1, &v);
     },
     fmi3Error, "unknown value reference"},
    {"second initialisation",
     [](instance3& c) { return c.lib.fmi3EnterInitializationMode(c.in, false, 0, 0, false, 0); },
     fmi3Error, "only after instantiation"},
    {"corrupt serialised state",
     [](instance3& c) {
         // The size is obtained without a state, and the buffer then has the right length. The
         // refusal must therefore come from the content, filled with 0xab, and not from the size.
         size_t size = 0;
         c.lib.fmi3SerializedFMUStateSize(c.in, nullptr, &size);
         std::vector<fmi3Byte> bytes(size, 0xab);
         fmi3FMUState s = nullptr;
         return c.lib.fmi3DeserializeFMUState(c.in, bytes.data(), size, &s);
     },
     fmi3Discard, "not a serialised state"},
};

TEST(ControllerFmu, BadCallsAreRefusedAndLogged) {
    for (const bad_call& b : bad_calls) {
        SCOPED_TRACE(b.name);
        instance3 c(controller_library(), q::controller_model);
        ASSERT_TRUE(c.in);
        // Read before the bad call so that the comparison below shows that a refused value, such
        // as the NaN for speed, was not stored.
        const double speed = c.get("speed");
        EXPECT_EQ(b.call(c), b.expected);
        EXPECT_TRUE(c.logged(b.expected, b.message))
            << (c.log.empty() ? "nothing logged" : c.log.back().message);
        EXPECT_EQ(c.get("speed"), speed);  // readable in any state, unchanged
        // Undoes the clock change of the wrong-time row. The refused calls have not advanced the
        // FMU, so its time is still 0.
        c.t = 0;
        if (b.expected == fmi3Discard) {
            EXPECT_EQ(c.step(0.02), fmi3OK);
        } else {
            EXPECT_EQ(c.step(0.02), fmi3Error);  // the error state until a reset
            // A reset leads back to the state after instantiation, so initialisation mode has to
            // be entered and left again before the next step.
            EXPECT_EQ(c.lib.fmi3Reset(c.in), fmi3OK);
            EXPECT_EQ(c.lib.fmi3EnterInitializationMode(c.in, false, 0, 0, false, 0), fmi3OK);
            EXPECT_EQ(c.lib.fmi3ExitInitializationMode(c.in), fmi3OK);
            EXPECT_EQ(c.step(0.02), fmi3OK);
        }
        // NaN is the one value unequal to itself, so this comparison fails exactly when throttle
        // is NaN.
        EXPECT_EQ(c.get("throttle"), c.get("throttle"));  // a solve ran: finite outputs
    }
}

TEST(ControllerFmu, InstantiationRefusals) {
    auto& lib = controller_library();
    std::vector<log_record> log;
    EXPECT_EQ(lib.fmi3InstantiateCoSimulation("c", "{wrong}", "", false, false, false, false,
                                              nullptr, 0, &log, capture, nullptr),
              nullptr);
    // Stops the test before log[0] is read from an empty vector.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].message.find("instantiation token"), std::string::npos);
    EXPECT_EQ(
        lib.fmi3InstantiateCoSimulation("c", q::make_token(q::vehicle_model).text, "", false, false,
                                        false, false, nullptr, 0, nullptr, nullptr, nullptr),
        nullptr);  // the vehicle's token, no logger
    EXPECT_EQ(
        lib.fmi3InstantiateCoSimulation(nullptr, q::make_token(q::controller_model).text, "", false,
                                        false, false, false, nullptr, 0, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(lib.fmi3InstantiateModelExchange("c", q::make_token(q::controller_model).text, "",
                                               false, false, nullptr, nullptr),
              nullptr);
    // FMI 2.0: no callbacks at all, model exchange, a Boolean that is neither 0 nor 1.
    const q::token_text token_text = q::make_token(q::controller_model);
    // The pointer is taken from token_text, which stays in scope for the rest of the test and so
    // keeps it valid for the calls below.
    const char* token = token_text.text;
    EXPECT_EQ(lib.fmi2Instantiate("c", fmi2CoSimulation, token, "", nullptr, false, false),
              nullptr);
    // The last member is the component environment, which capture2 receives as env and casts back
    // to the log vector.
    fmi2CallbackFunctions callbacks{capture2, nullptr, nullptr, nullptr, &log};
    EXPECT_EQ(lib.fmi2Instantiate("c", fmi2ModelExchange, token, "", &callbacks, false, false),
              nullptr);
    fmi2Component c =
        lib.fmi2Instantiate("c", fmi2CoSimulation, token, "", &callbacks, false, false);
    ASSERT_TRUE(c);
    const fmi2ValueReference warm = vr(q::controller_model, "warm_start");
    // fmi2Boolean is an int in FMI 2.0, so a value of 2 can reach the FMU; in FMI 3.0 the type is
    // bool.
    const fmi2Boolean two = 2;
    EXPECT_EQ(lib.fmi2SetBoolean(c, &warm, 1, &two), fmi2Discard);
    EXPECT_NE(log.back().message.find("not a Boolean"), std::string::npos);
    // An instance without a logger refuses in silence, and does not crash.
    fmi2CallbackFunctions silent{nullptr, nullptr, nullptr, nullptr, nullptr};
    fmi2Component d = lib.fmi2Instantiate("d", fmi2CoSimulation, token, "", &silent, false, true);
    ASSERT_TRUE(d);
    // The instance has not been initialised, so the step is an error. Logging is on but the logger
    // is null, which exercises the path where a message has nowhere to go.
    EXPECT_EQ(lib.fmi2DoStep(d, 0, 0.02, true), fmi2Error);
    lib.fmi2FreeInstance(d);
    lib.fmi2FreeInstance(c);
}

// Outputs of n samples of a fixed input pattern from the instance's time on.
std::vector<double> run(instance3& c, int n) {
    std::vector<double> out;
    const fmi3ValueReference predicted = vr(c.model, "predicted_states");
    for (int k = 0; k < n; ++k) {
        // The inputs follow the instance's time and not k, so a run that continues from a restored
        // state repeats them once c.t is set back. At t = 0.4 s the pattern is at sample 20: 0.1
        // sin(6), about -0.028.
        c.set("steering_request", 0.1 * std::sin(0.3 * (c.t / 0.02)));
        c.set("speed", 22.0 - 0.01 * (c.t / 0.02));
        // Two steps of 10 ms make one 20 ms sample. The second is not tried when the first fails,
        // and the empty result marks the failure for the callers.
        if (c.step(0.01) != fmi3OK || c.step(0.01) != fmi3OK) return {};
        for (const char* name : {"throttle", "brake", "steering", "pobj"})
            out.push_back(c.get(name));
        double plan[60];
        c.lib.fmi3GetFloat64(c.in, &predicted, 1, plan, 60);
        // A sample adds 4 + 60 = 64 values, so 30 samples give 1920 to compare.
        out.insert(out.end(), plan, plan + 60);
    }
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The size test comes first, so memcmp never reads past the shorter vector. Two empty vectors
    // count as equal, which is why the callers check that the reference run is not empty.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(ControllerFmu, SavedAndSerialisedStatesRunTheSame) {
    instance3 c(controller_library(), q::controller_model);
    // Running 20 samples first means that the saved state lies in the middle of a run, at about
    // 0.4 s, and differs from a new instance's.
    run(c, 20);
    fmi3FMUState saved = nullptr;
    ASSERT_EQ(c.lib.fmi3GetFMUState(c.in, &saved), fmi3OK);
    // The saved state does not include the test's clock, so the time is kept beside it and put
    // back after each restore.
    const double t = c.t;
    const auto first = run(c, 30);
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(c.lib.fmi3SetFMUState(c.in, saved), fmi3OK);
    c.t = t;
    EXPECT_TRUE(same_bits(run(c, 30), first));

    size_t size = 0;
    ASSERT_EQ(c.lib.fmi3SerializedFMUStateSize(c.in, saved, &size), fmi3OK);
    std::vector<fmi3Byte> bytes(size);
    ASSERT_EQ(c.lib.fmi3SerializeFMUState(c.in, saved, bytes.data(), size), fmi3OK);
    // This instance has never stepped, so an equal run shows that the bytes carry everything the
    // outputs depend on.
    instance3 other(controller_library(), q::controller_model);  // another instance restores it
    fmi3FMUState restored = nullptr;
    ASSERT_EQ(other.lib.fmi3DeserializeFMUState(other.in, bytes.data(), size, &restored), fmi3OK);
    ASSERT_EQ(other.lib.fmi3SetFMUState(other.in, restored), fmi3OK);
    other.t = t;
    EXPECT_TRUE(same_bits(run(other, 30), first));
    EXPECT_EQ(c.lib.fmi3FreeFMUState(c.in, &saved), fmi3OK);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(other.lib.fmi3FreeFMUState(other.in, &restored), fmi3OK);
    // A vehicle's state is not a controller's.
    instance3 v(vehicle_library(), q::vehicle_model);
    fmi3FMUState vs = nullptr;
    ASSERT_EQ(v.lib.fmi3GetFMUState(v.in, &vs), fmi3OK);
    // The controller's size is used for the vehicle's state too, and serialising with it must
    // succeed. The bytes offered below thus have the length the controller expects, and the
    // refusal has to come from their content.
    std::vector<fmi3Byte> vbytes(size);
    EXPECT_EQ(v.lib.fmi3SerializeFMUState(v.in, vs, vbytes.data(), size), fmi3OK);
    fmi3FMUState wrong = nullptr;
    EXPECT_EQ(c.lib.fmi3DeserializeFMUState(c.in, vbytes.data(), size, &wrong), fmi3Discard);
    v.lib.fmi3FreeFMUState(v.in, &vs);
}

// Instances own their workspaces: in parallel, each gives its lone run.
TEST(ControllerFmu, InstancesInParallelThreadsEqualTheirLoneRuns) {
    instance3 lone(controller_library(), q::controller_model);
    const auto expected = run(lone, 40);
    ASSERT_FALSE(expected.empty());
    // The vector has its final size before the threads start, so the references they capture stay
    // valid. Each thread writes its own element and needs no lock.
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r] {
            // The instance is created, run and freed inside the thread, so instantiation overlaps
            // between threads as well as stepping.
            instance3 c(controller_library(), q::controller_model);
            r = run(c, 40);
        });
    // The results may be read only after the joins, which order the threads' writes before the
    // comparison.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(same_bits(r, expected));
}

// A solve that does not end optimal is logged with its flag's meaning.
TEST(ControllerFmu, NonOptimalExitsAreLoggedWithTheirMeaning) {
    instance3 c(controller_library(), q::controller_model);
    c.set("speed", 0.0);  // the model divides by the speed
    // The step itself must return OK: a solve that fails is reported through exitflag and warnings
    // in the log, not through the status of the step.
    ASSERT_EQ(c.step(0.02), fmi3OK);
    const fmi3ValueReference flags[] = {vr(c.model, "exitflag")};
    fmi3Int32 flag = 0;
    c.lib.fmi3GetInt32(c.in, flags, 1, &flag, 1);
    EXPECT_EQ(flag, SOLVER_QUOLEX3_INVALID_NUMBER);
    // Two separate warnings are expected, one with the solver's text for the flag and one saying
    // that the plan was shifted.
    EXPECT_TRUE(c.logged(fmi3Warning, solver_QUOLEX3_exitflag_message(SOLVER_QUOLEX3_INVALID_NUMBER)));
    EXPECT_TRUE(c.logged(fmi3Warning, "shifted by one stage"));
}

}  // namespace
