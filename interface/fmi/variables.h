// SPDX-License-Identifier: BSD-2-Clause
// The variables of the two FMUs, once: modelDescription.xml for FMI 2.0 and
// 3.0, the value-reference dispatch and the instance's storage are all made
// from these tables, so the two versions cannot disagree.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

#include "solver_QUOLEX3_model.h"

namespace quolex3::fmi {

// Holds the variable tables of the controller and the vehicle and derives from them, in constexpr
// functions, what the rest of the FMU code needs. A variable's table index leads to its storage
// slot, its value reference leads back to that index, and a hash over the table becomes the token.
// Slots are counted per type in table order, so inserting, resizing or moving a row shifts the
// slots of later rows of its type. Static assertions reject a table whose references are too large
// or repeated. Nothing here changes at run time.
enum class var_type : std::uint8_t { real, integer, boolean };
// The numeric values of these enumerators enter table_hash, so changing their order changes the
// tokens of both models.
enum class causality : std::uint8_t { independent, parameter, input, output };
enum class variability : std::uint8_t { fixed, tunable, discrete, continuous };

// Doubles as the marker for a missing bound: the description writer compares with it exactly and
// leaves the attribute out.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// The rows are filled by position, so a new member belongs at the same place in each row of both
// tables.
struct variable {
    const char* name;
    // Unique within a model across all types, and below max_vr_end. Gaps are allowed; they map to
    // -1.
    std::uint32_t vr;
    var_type type;
    causality cause;
    variability vary;
    const char* unit;  // "" for none; declared in UnitDefinitions
    // Integers and booleans are stored as doubles too, with 1 for true.
    double start;      // for every element of an array
    double min, max;   // values outside are refused (+-inf: no bound)
    int rows,
        cols;  // rows x cols elements; 1 x 1 is a scalar. Arrays are FMI 3.0 only.
    const char* description;

    constexpr int size() const { return rows * cols; }
    constexpr bool is_array() const { return size() > 1; }
    // Outputs are computed by the FMU: at exit of initialisation ("calculated")
    // or held at their start value until the first sample ("exact").
    constexpr bool calculated() const {
        // Whether an output is discrete or continuous thus decides more than its variability: a
        // continuous one loses its start attribute and joins the initial unknowns of the model
        // description.
        return cause == causality::output && vary == variability::continuous;
    }
};

enum class model_kind : std::uint8_t { controller = 1, vehicle = 2 };

// Every variable of a model, the independent variable time first.
struct model_info {
    model_kind kind;
    const char* identifier;  // modelIdentifier and the library's name
    const char* description;
    const variable* variables;
    int count;
    double step;        // the default and largest communication step, s
    // For the vehicle 0.02 / 0.002 gives the ten RK4 steps that its substeps parameter reports, so
    // the three numbers must change together.
    double fixed_step;  // the FMU's own internal step, s
    double stop_time;   // of the default experiment, s
};

constexpr double max_steering = SOLVER_QUOLEX3_MAX_STEERING;  // rad
// 80 / 3.6 is about 22.22 m/s.
constexpr double default_speed = 80.0 / 3.6;  // m/s: the closed loop's 80 km/h
// Rolling without slip: angular speed is speed over radius, so the default wheel speeds match the
// default speed.
constexpr double default_wheel_speed = default_speed / SOLVER_QUOLEX3_WHEEL_RADIUS;

using R = var_type;
using C = causality;
using V = variability;

// Both tables start with this row, which gives time value reference 0 and the first real slot in
// either model.
constexpr variable time_variable{"time",        0,   R::real, C::independent,
                                 V::continuous, "s", 0,       -unbounded,
                                 unbounded,     1,   1,       "Simulation time"};

// clang-format off
constexpr variable controller_variables[] = {
    time_variable,
    {"previous_steering", 1, R::real, C::input, V::discrete, "rad", 0, -unbounded, unbounded, 1, 1,
     "Measured z[11]: steering angle applied over the last sample"},
    {"wheel_speed_front", 2, R::real, C::input, V::discrete, "rad/s", default_wheel_speed, -unbounded, unbounded, 1, 1,
     "Measured z[12]: front wheel speed"},
    {"wheel_speed_rear", 3, R::real, C::input, V::discrete, "rad/s", default_wheel_speed, -unbounded, unbounded, 1, 1,
     "Measured z[13]: rear wheel speed"},
    {"sideslip", 4, R::real, C::input, V::discrete, "rad", 0, -unbounded, unbounded, 1, 1,
     "Measured z[14]: sideslip angle"},
    {"speed", 5, R::real, C::input, V::discrete, "m/s", default_speed, -unbounded, unbounded, 1, 1,
     "Measured z[15]: speed (not 0: at standstill every solve fails and the shifted plan is applied)"},
    {"yaw_rate", 6, R::real, C::input, V::discrete, "rad/s", 0, -unbounded, unbounded, 1, 1,
     "Measured z[16]: yaw rate"},
    {"throttle_request", 7, R::real, C::input, V::discrete, "", 0, 0, 1, 1, 1,
     "Driver's throttle request p[0]"},
    {"brake_request", 8, R::real, C::input, V::discrete, "", 0, 0, 1, 1, 1,
     "Driver's brake request p[1]"},
    {"steering_request", 9, R::real, C::input, V::discrete, "rad", 0, -max_steering, max_steering, 1, 1,
     "Driver's steering request p[2]"},
    {"drive_gain", 10, R::real, C::parameter, V::tunable, "N.m", 1000, 0, 1e5, 1, 1,
     "p[3]: drive torque at full throttle; a change acts from the next sample"},
    {"slip_bound", 11, R::real, C::parameter, V::tunable, "rad", 0.1, 1e-3, 1.5, 1, 1,
     "p[4]: bound on the front slip angle; a change acts from the next sample"},
    {"solver_timeout", 12, R::real, C::parameter, V::tunable, "s", 0, 0, 10, 1, 1,
     "Time budget of one solve (0: none); a budget makes the results depend on the machine"},
    {"warm_start", 13, R::boolean, C::parameter, V::tunable, "", 1, 0, 1, 1, 1,
     "Start each solve from the previous plan shifted by one stage (false: from the measured state)"},
    {"throttle", 20, R::real, C::output, V::discrete, "", 0, -unbounded, unbounded, 1, 1,
     "Applied throttle z[8] of the last sample, in [0, 1]"},
    {"brake", 21, R::real, C::output, V::discrete, "", 0, -unbounded, unbounded, 1, 1,
     "Applied brake z[9] of the last sample, in [0, 1]"},
    {"steering", 22, R::real, C::output, V::discrete, "rad", 0, -unbounded, unbounded, 1, 1,
     "Applied steering angle z[10] of the last sample, within +-pi/6"},
    {"exitflag", 23, R::integer, C::output, V::discrete, "", -1, -unbounded, unbounded, 1, 1,
     "Exit flag of the last solve (1 optimal; -1 before the first sample)"},
    {"iterations", 24, R::integer, C::output, V::discrete, "", 0, -unbounded, unbounded, 1, 1,
     "Iterations of the last solve"},
    {"solvetime", 25, R::real, C::output, V::discrete, "s", 0, -unbounded, unbounded, 1, 1,
     "Duration of the last solve"},
    {"fevalstime", 26, R::real, C::output, V::discrete, "s", 0, -unbounded, unbounded, 1, 1,
     "Time of the last solve spent evaluating the model"},
    {"pobj", 27, R::real, C::output, V::discrete, "", 0, -unbounded, unbounded, 1, 1,
     "Objective of the last solve"},
    {"fallback", 28, R::boolean, C::output, V::discrete, "", 0, 0, 1, 1, 1,
     "The last solve gave no usable plan: the previous plan shifted by one stage was applied"},
    {"samples", 29, R::integer, C::output, V::discrete, "", 0, -unbounded, unbounded, 1, 1,
     "Solves so far (one per sample)"},
    {"predicted_states", 30, R::real, C::output, V::discrete, "", 0, -unbounded, unbounded, 10, 6,
     "The plan the last sample acted on: states z[11] ... z[16] of stages 0 ... 9 (FMI 3.0 only)"},
    {"sample_period", 31, R::real, C::parameter, V::fixed, "s", 0.02, 0.02, 0.02, 1, 1,
     "One solve per sample of this period (the model's step); fixed"},
    {"last_sample_time", 32, R::real, C::output, V::discrete, "s", 0, -unbounded, unbounded, 1, 1,
     "Time of the sample instant of the last solve"},
};

// The outputs 20 to 25 carry the names of the controller's measured inputs 1 to 6, and the inputs
// 1 to 3 those of its outputs 20 to 22, with the same units. The outputs are all continuous, so
// their zero starts are placeholders that are not published. The substeps row has equal start,
// minimum and maximum, which leaves 10 as its only value within bounds.
constexpr variable vehicle_variables[] = {
    time_variable,
    {"throttle", 1, R::real, C::input, V::continuous, "", 0, 0, 1, 1, 1,
     "Throttle z[8], held over each step"},
    {"brake", 2, R::real, C::input, V::continuous, "", 0, 0, 1, 1, 1,
     "Brake z[9], held over each step"},
    {"steering", 3, R::real, C::input, V::continuous, "rad", 0, -max_steering, max_steering, 1, 1,
     "Steering angle z[10], held over each step"},
    {"initial_speed", 10, R::real, C::parameter, V::fixed, "m/s", default_speed, 0.1, 100, 1, 1,
     "Rolling start at this speed: no sideslip, no yaw, wheels rolling (when rolling_start)"},
    {"rolling_start", 11, R::boolean, C::parameter, V::fixed, "", 1, 0, 1, 1, 1,
     "Start from initial_speed (true) or from the initial_* states (false)"},
    {"initial_previous_steering", 12, R::real, C::parameter, V::fixed, "rad", 0, -max_steering, max_steering, 1, 1,
     "Initial z[11] (rolling_start false)"},
    {"initial_wheel_speed_front", 13, R::real, C::parameter, V::fixed, "rad/s", default_wheel_speed, -unbounded, unbounded, 1, 1,
     "Initial z[12] (rolling_start false)"},
    {"initial_wheel_speed_rear", 14, R::real, C::parameter, V::fixed, "rad/s", default_wheel_speed, -unbounded, unbounded, 1, 1,
     "Initial z[13] (rolling_start false)"},
    {"initial_sideslip", 15, R::real, C::parameter, V::fixed, "rad", 0, -unbounded, unbounded, 1, 1,
     "Initial z[14] (rolling_start false)"},
    {"initial_vehicle_speed", 16, R::real, C::parameter, V::fixed, "m/s", default_speed, 0.1, 100, 1, 1,
     "Initial z[15] (rolling_start false)"},
    {"initial_yaw_rate", 17, R::real, C::parameter, V::fixed, "rad/s", 0, -unbounded, unbounded, 1, 1,
     "Initial z[16] (rolling_start false)"},
    {"drive_gain", 18, R::real, C::parameter, V::fixed, "N.m", 1000, 0, 1e5, 1, 1,
     "p[3]: drive torque at full throttle"},
    {"previous_steering", 20, R::real, C::output, V::continuous, "rad", 0, -unbounded, unbounded, 1, 1,
     "z[11]: steering angle applied over the last 20 ms sample"},
    {"wheel_speed_front", 21, R::real, C::output, V::continuous, "rad/s", 0, -unbounded, unbounded, 1, 1,
     "z[12]: front wheel speed"},
    {"wheel_speed_rear", 22, R::real, C::output, V::continuous, "rad/s", 0, -unbounded, unbounded, 1, 1,
     "z[13]: rear wheel speed"},
    {"sideslip", 23, R::real, C::output, V::continuous, "rad", 0, -unbounded, unbounded, 1, 1,
     "z[14]: sideslip angle"},
    {"speed", 24, R::real, C::output, V::continuous, "m/s", 0, -unbounded, unbounded, 1, 1,
     "z[15]: speed"},
    {"yaw_rate", 25, R::real, C::output, V::continuous, "rad/s", 0, -unbounded, unbounded, 1, 1,
     "z[16]: yaw rate"},
    {"heading", 26, R::real, C::output, V::continuous, "rad", 0, -unbounded, unbounded, 1, 1,
     "Heading from the initial path, trapezoidal rule on the yaw rate at the 20 ms samples"},
    {"lateral_position", 27, R::real, C::output, V::continuous, "m", 0, -unbounded, unbounded, 1, 1,
     "Lateral displacement from the initial path, trapezoidal rule at the 20 ms samples"},
    {"substeps", 28, R::integer, C::parameter, V::fixed, "", 10, 10, 10, 1, 1,
     "RK4 steps per 20 ms sample (2 ms each); fixed"},
};
// clang-format on

constexpr model_info controller_model{
    model_kind::controller,
    "Quolex3Controller",
    "Vehicle-stability MPC: one warm-started interior-point solve per 20 ms "
    "sample",
    controller_variables,
    static_cast<int>(std::size(controller_variables)),
    0.02,
    0.02,
    6.0};
// The count is taken from the array itself, so a new row needs no change here.
constexpr model_info vehicle_model{model_kind::vehicle,
                                   "Quolex3Vehicle",
                                   "Vehicle plant of the MPC's model: its rates by RK4 at 2 ms",
                                   vehicle_variables,
                                   static_cast<int>(std::size(vehicle_variables)),
                                   0.02,
                                   0.002,
                                   6.0};

// ---- Lookups, all at compile time where the arguments are constants.

constexpr bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of a, so the names are equal only if
    // both have ended. For "steering" and "steering_request" it stops after eight characters with
    // a terminator against an underscore, which gives false.
    return *a == *b;
}

// Index of the variable called name; -1 when there is none.
constexpr int index_of(const model_info& m, const char* name) {
    // The first match is the only one, since unique_vrs also rejects repeated names.
    for (int i = 0; i < m.count; ++i)
        if (same_name(m.variables[i].name, name)) return i;
    return -1;
}

// Index of the variable of value reference vr; -1 when there is none.
constexpr int index_of_vr(const model_info& m, std::uint32_t vr) {
    for (int i = 0; i < m.count; ++i)
        if (m.variables[i].vr == vr) return i;
    return -1;
}

// First storage slot of variable i among the variables of its type.
constexpr int slot_of(const model_info& m, int i) {
    // Adds the sizes of the earlier rows of the same type. In the controller predicted_states
    // starts at real slot 19 and fills 60 slots, so sample_period gets 79 and last_sample_time 80;
    // the boolean warm_start in between does not count.
    int slot = 0;
    for (int j = 0; j < i; ++j)
        if (m.variables[j].type == m.variables[i].type) slot += m.variables[j].size();
    return slot;
}

// The same sum over the whole table, hence one more than the last slot in use: 81 reals for the
// controller and 20 for the vehicle.
constexpr int slots(const model_info& m, var_type t) {
    int n = 0;
    for (int i = 0; i < m.count; ++i)
        if (m.variables[i].type == t) n += m.variables[i].size();
    return n;
}

// Slot of a named variable; fails to compile for a name not in the table.
constexpr int slot(const model_info& m, const char* name) {
    const int i = index_of(m, name);
    // A throw cannot be part of a constant expression, so a misspelt name stops compilation only
    // where the result has to be a constant. In an ordinary run-time call it would throw the
    // string.
    return i < 0 ? throw "no such variable" : slot_of(m, i);
}

// Storage of one instance's values, large enough for either model.
constexpr int max_slots(var_type t) {
    // Taken for each type separately: 81 reals, 3 integers and 2 booleans, which in each case is
    // the controller's number.
    return slots(controller_model, t) > slots(vehicle_model, t) ? slots(controller_model, t)
                                                                : slots(vehicle_model, t);
}

// Largest value reference + 1, for the dispatch table.
constexpr std::uint32_t vr_end(const model_info& m) {
    // An exclusive end: 33 for the controller, whose largest reference is 32, and 29 for the
    // vehicle.
    std::uint32_t end = 0;
    for (int i = 0; i < m.count; ++i)
        if (m.variables[i].vr + 1 > end) end = m.variables[i].vr + 1;
    return end;
}

constexpr std::uint32_t max_vr_end = 64;
// Keeps every write in make_vr_table inside the array. Together with unique references it also
// limits a table to 64 rows, so an index fits in the signed byte of vr_table. Code that looks up a
// reference from outside must still compare it with max_vr_end first.
static_assert(vr_end(controller_model) <= max_vr_end && vr_end(vehicle_model) <= max_vr_end);

// vr -> variable index (-1: none), built from the table.
using vr_table = std::array<std::int8_t, max_vr_end>;
constexpr vr_table make_vr_table(const model_info& m) {
    vr_table t{};
    // Zero would be a valid index, that of time, so unused references need -1 explicitly.
    // Reference 20 becomes index 14 in the controller and 13 in the vehicle.
    for (auto& e : t) e = -1;
    for (int i = 0; i < m.count; ++i) t[m.variables[i].vr] = static_cast<std::int8_t>(i);
    return t;
}

// Compares each pair once. A repeated reference would let the later row overwrite the earlier one
// in the vr table, and a repeated name would hide the later row from index_of.
constexpr bool unique_vrs(const model_info& m) {
    for (int i = 0; i < m.count; ++i)
        for (int j = i + 1; j < m.count; ++j)
            if (m.variables[i].vr == m.variables[j].vr ||
                same_name(m.variables[i].name, m.variables[j].name))
                return false;
    return true;
}
static_assert(unique_vrs(controller_model) && unique_vrs(vehicle_model));

// The instantiation token (FMI 3.0) and GUID (FMI 2.0): FNV-1a over the
// table, so that a changed table never loads with an old model description.
constexpr std::uint64_t fnv(std::uint64_t h, const char* s) {
    // The cast gives the same hash whether plain char is signed or not, and the unsigned product
    // wraps by definition.
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    // Closes the string with a byte that UTF-8 text does not contain, so "ab" followed by "c"
    // hashes differently from "a" followed by "bc".
    return (h ^ 0xffu) * 1099511628211ull;
}
constexpr std::uint64_t fnv(std::uint64_t h, std::uint64_t v) {
    // Takes the bytes lowest first by shifting, so the result does not depend on the machine's
    // byte order.
    for (int b = 0; b < 8; ++b) h = (h ^ ((v >> (8 * b)) & 0xffu)) * 1099511628211ull;
    return h;
}
// Covers the identifier and, for each row, name, unit, reference, type, causality, variability and
// dimensions. Start values, bounds and descriptions are not part of it. Row order matters because
// each step continues from the last hash.
constexpr std::uint64_t table_hash(const model_info& m) {
    std::uint64_t h = fnv(14695981039346656037ull, m.identifier);
    for (int i = 0; i < m.count; ++i) {
        const variable& v = m.variables[i];
        h = fnv(fnv(fnv(h, v.name), v.unit), v.vr);
        // Packs the small fields side by side: 8 bits each for the three enumerations, 16 for the
        // rows, the columns from bit 40. The casts come first because an int is too narrow for a
        // shift by 40. The fields stay apart as long as the rows fit in 16 bits.
        h = fnv(h, static_cast<std::uint64_t>(v.type) | static_cast<std::uint64_t>(v.cause) << 8 |
                       static_cast<std::uint64_t>(v.vary) << 16 |
                       static_cast<std::uint64_t>(v.rows) << 24 |
                       static_cast<std::uint64_t>(v.cols) << 40);
    }
    return h;
}

// "{quolex3-<identifier>-<16 hex digits>}"
struct token_text {
    // Besides the identifier the token takes 27 characters and the terminator, so an identifier
    // may have up to 36. The controller's 17 make a token of 44.
    char text[64];
};
constexpr token_text make_token(const model_info& m) {
    // The zeroed array supplies the terminator, which is not written below.
    token_text t{};
    int n = 0;
    for (const char* p = "{quolex3-"; *p; ++p) t.text[n++] = *p;
    for (const char* p = m.identifier; *p; ++p) t.text[n++] = *p;
    t.text[n++] = '-';
    const std::uint64_t h = table_hash(m);
    // Starts at the highest four bits and keeps leading zeros, so there are 16 digits for any
    // hash.
    for (int d = 15; d >= 0; --d) t.text[n++] = "0123456789abcdef"[(h >> (4 * d)) & 0xfu];
    t.text[n++] = '}';
    return t;
}

}  // namespace quolex3::fmi
