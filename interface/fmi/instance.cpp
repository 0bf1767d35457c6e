// SPDX-License-Identifier: BSD-2-Clause
#include "instance.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace quolex3::fmi {

namespace {

// Creates and drives model instances for FMI 2.0 and 3.0 hosts. The mode, time and variable values
// of a run live in in.s, so saving, restoring and resetting come down to copying or refilling that
// one struct. The mode orders the calls: instantiated, initialization, step, terminated; a call
// made in the wrong mode is logged and puts the instance in the error state. Values travel from a
// value reference through the vrs table to a slot in s, and do_step hands over to the controller's
// or the vehicle's own stepping.
constexpr vr_table controller_vrs = make_vr_table(controller_model);
constexpr vr_table vehicle_vrs = make_vr_table(vehicle_model);

const char* mode_name(mode m) {
    switch (m) {
        case mode::instantiated: return "instantiated";
        case mode::initialization: return "initialization mode";
        case mode::step: return "step mode";
        case mode::terminated: return "terminated";
        case mode::error: return "the error state";
    }
    return "?";
}

// The tag of a snapshot of model m: what set_state checks before it copies.
std::uint64_t snapshot_tag(const model_info& m) { return table_hash(m) ^ 0x51f3a7e5c0de0001ull; }

// Start values of every variable into the storage; the model's records cleared.
void load_start_values(instance& in) {
    // The mode is part of s, so it goes back to its initial value here too. Name, logger, category
    // switches and solver workspace lie outside s and survive a reset.
    in.s = model_state{};
    const model_info& m = *in.model;
    for (int i = 0; i < m.count; ++i) {
        const variable& v = m.variables[i];
        // An array takes size() neighbouring slots from first on, and each element gets the same
        // start value.
        const int first = slot_of(m, i);
        for (int e = 0; e < v.size(); ++e) {
            switch (v.type) {
                case var_type::real: in.s.real[first + e] = v.start; break;
                case var_type::integer:
                    in.s.integer[first + e] = static_cast<std::int32_t>(v.start);
                    break;
                case var_type::boolean: in.s.boolean[first + e] = v.start != 0; break;
            }
        }
    }
}

// Whether variable v may be set in mode m.
bool settable(const variable& v, mode m) {
    // Inputs stay open in step mode so that the host can feed them between steps. Parameters close
    // when initialization ends, except tunable ones.
    switch (v.cause) {
        case causality::independent:
        case causality::output: return false;
        case causality::input:
            return m == mode::instantiated || m == mode::initialization || m == mode::step;
        case causality::parameter:
            if (m == mode::instantiated || m == mode::initialization) return true;
            return m == mode::step && v.vary == variability::tunable;
    }
    return false;
}

template <class T>
constexpr var_type type_of() {
    if constexpr (std::is_same_v<T, double>)
        return var_type::real;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return var_type::integer;
    else
        return var_type::boolean;
}

// The variable of vr as this version describes it (arrays are FMI 3.0 only).
const variable* find(const instance& in, std::uint32_t vr) {
    // vr comes from the host, so the bound is tested before it indexes the table. An entry holds
    // an index into the model's variables, or a negative number where the reference is unused.
    if (vr >= max_vr_end || in.vrs[vr] < 0) return nullptr;
    const variable& v = in.model->variables[in.vrs[vr]];
    if (in.version == 2 && (v.is_array() || v.cause == causality::independent)) return nullptr;
    return &v;
}

}  // namespace

// Returns null when memory runs out, at whichever allocation that happens. The caller owns the
// result and ends it with destroy_instance. name must point to a string, since it is copied.
instance* create_instance(const model_info& m, int version, const char* name,
                          const host_logger& logger, bool logging_on) {
    auto* in = new (std::nothrow) instance;
    if (!in) return nullptr;
    in->model = &m;
    in->vrs = m.kind == model_kind::controller ? controller_vrs : vehicle_vrs;
    in->version = version;
    in->logger = logger;
    in->logging_on = logging_on;
    in->enabled.fill(true);
    try {
        in->name = name;
        if (m.kind == model_kind::controller) {
            // Only the controller gets a solver workspace. This new throws, unlike the one above,
            // so the catch block has to delete the half-built instance.
            in->workspace.reset(new solver_QUOLEX3_workspace);
            solver_QUOLEX3_workspace_init(in->workspace.get());
        }
    } catch (...) {
        delete in;
        return nullptr;
    }
    load_start_values(*in);
    return in;
}

// Snapshots are not owned by the instance, and free_state needs an instance of the same model to
// check them against, so they have to be freed before the last such instance goes.
void destroy_instance(instance* in) { delete in; }

void log_message(const instance& in, status st, category c, const char* format, ...) {
    // Errors and discards reach the host even with logging off or their category disabled; other
    // messages need both switches on.
    const bool always = st == status::error || st == status::discard || st == status::fatal;
    if (!always && !(in.logging_on && in.enabled[static_cast<int>(c)])) return;
    if (!in.logger.log3 && !in.logger.log2) return;
    char message[512];
    va_list args;
    va_start(args, format);
    // Cuts a message off at 511 characters instead of overrunning the buffer.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // FMI 2.0's logger takes a format: no conversion may reach it.
    for (char* p = message; *p; ++p)
        if (*p == '%') *p = '?';
    const char* name = categories[static_cast<int>(c)].name;
    if (in.logger.log3)
        in.logger.log3(in.logger.environment, static_cast<fmi3Status>(st), name, message);
    else
        in.logger.log2(in.logger.environment, in.name.c_str(), static_cast<fmi2Status>(st), name,
                       message);
}

status usage_error(instance& in, const char* function, const char* why) {
    // Logged before the mode changes, so that the message names the mode the call was made in and
    // not the error state.
    log_message(in, status::error, category::status_error, "%s: %s (instance in %s)", function, why,
                mode_name(in.s.m));
    in.s.m = mode::error;
    return status::error;
}

status set_debug_logging(instance& in, bool on, std::size_t n, const char* const names[]) {
    if (n > 0 && !names) return usage_error(in, "SetDebugLogging", "categories is null");
    // The new switches are collected in a local array and stored only after each name has been
    // recognised, so an unknown category leaves the previous settings in force. An empty list
    // means all categories.
    std::array<bool, category_count> enabled{};
    if (n == 0) enabled.fill(true);
    for (std::size_t i = 0; i < n; ++i) {
        int found = -1;
        for (int c = 0; c < category_count; ++c)
            if (names[i] && same_name(names[i], categories[c].name)) found = c;
        if (found < 0) {
            log_message(in, status::discard, category::status_discard,
                        "SetDebugLogging: unknown log category %s", names[i] ? names[i] : "(null)");
            return status::discard;
        }
        enabled[found] = true;
    }
    in.logging_on = on;
    in.enabled = enabled;
    return status::ok;
}

status setup_experiment(instance& in, double start_time) {
    if (in.s.m != mode::instantiated)
        return usage_error(in, "SetupExperiment", "only before initialisation");
    // A bad start time is discarded without entering the error state, so the host can call again
    // with another one.
    if (!std::isfinite(start_time)) {
        log_message(in, status::discard, category::status_discard, "start time %g is not finite",
                    start_time);
        return status::discard;
    }
    // real[0] mirrors s.time for hosts that read time as a variable; wherever one is set here, the
    // other must follow.
    in.s.start_time = in.s.time = in.s.real[0] = start_time;
    return status::ok;
}

status enter_initialization(instance& in) {
    if (in.s.m != mode::instantiated)
        return usage_error(in, "EnterInitializationMode",
                           "only once, after instantiation or reset");
    in.s.m = mode::initialization;
    if (in.model->kind == model_kind::vehicle) vehicle_start(in);
    return status::ok;
}

status exit_initialization(instance& in) {
    if (in.s.m != mode::initialization)
        return usage_error(in, "ExitInitializationMode", "only in initialization mode");
    in.s.m = mode::step;
    // Time and tick count are set before vehicle_start runs again, this time with whatever the
    // host set during initialization mode.
    in.s.time = in.s.real[0] = in.s.start_time;
    in.s.ticks = 0;
    if (in.model->kind == model_kind::vehicle) {
        vehicle_start(in);
    } else {
        in.s.sample_due = true;  // the first sample is at the start time
    }
    return status::ok;
}

status terminate(instance& in) {
    // The error state is accepted as well, so a host can still end a failed run in order. A second
    // Terminate is a usage error.
    if (in.s.m != mode::step && in.s.m != mode::initialization && in.s.m != mode::error)
        return usage_error(in, "Terminate", "only after initialisation");
    in.s.m = mode::terminated;
    return status::ok;
}

status reset(instance& in) {
    // Allowed in any mode, which makes it one way out of the error state; restoring a snapshot is
    // the other.
    load_start_values(in);
    return status::ok;
}

// T is the host's element type and t the declared variable type; both are needed because
// std::int32_t carries integers as well as FMI 2.0 Booleans. n_values counts elements, not
// references: one array of 3 and one scalar need n_values 4. Elements are copied as the loop goes,
// so a refused call may already have filled the front of values.
template <class T>
status get_values(instance& in, const char* function, var_type t, const std::uint32_t* vrs,
                  std::size_t nvr, T* values, std::size_t n_values) {
    if (in.s.m == mode::instantiated)
        return usage_error(in, function, "values are readable from initialization mode on");
    if (nvr > 0 && (!vrs || !values)) return usage_error(in, function, "null array");
    // Outputs read in initialization mode have to follow the inputs and parameters set just
    // before, so the vehicle is started afresh ahead of each read.
    if (in.model->kind == model_kind::vehicle && in.s.m == mode::initialization) vehicle_start(in);
    std::size_t k = 0;
    for (std::size_t i = 0; i < nvr; ++i) {
        const variable* v = find(in, vrs[i]);
        if (!v) return usage_error(in, function, "unknown value reference");
        if (v->type != t) return usage_error(in, function, "value reference of another type");
        if (k + v->size() > n_values)
            return usage_error(in, function, "more elements than nValues");
        const int first = slot_of(*in.model, in.vrs[vrs[i]]);
        for (int e = 0; e < v->size(); ++e, ++k) {
            if constexpr (std::is_same_v<T, double>)
                values[k] = in.s.real[first + e];
            else if (t == var_type::boolean)
                values[k] = static_cast<T>(in.s.boolean[first + e] ? 1 : 0);
            else
                values[k] = static_cast<T>(in.s.integer[first + e]);
        }
    }
    // The loop has already refused too many elements; this catches too few, such as n_values 5 for
    // references that add up to 4.
    if (k != n_values) return usage_error(in, function, "nValues is not the number of elements");
    return status::ok;
}

// Works in two passes over the same references: the first resolves and checks, the second stores.
// Misuse, such as a wrong type or a variable closed in this mode, ends in the error state, while a
// bad value is only discarded and the instance stays usable.
template <class T>
status set_values(instance& in, const char* function, var_type t, const std::uint32_t* vrs,
                  std::size_t nvr, const T* values, std::size_t n_values) {
    if (in.s.m == mode::terminated || in.s.m == mode::error)
        return usage_error(in, function, "values are settable only before termination");
    if (nvr > 0 && (!vrs || !values)) return usage_error(in, function, "null array");
    // Check everything first: a refused call changes nothing.
    std::size_t k = 0;
    for (std::size_t i = 0; i < nvr; ++i) {
        const variable* v = find(in, vrs[i]);
        if (!v) return usage_error(in, function, "unknown value reference");
        if (v->type != t) return usage_error(in, function, "value reference of another type");
        if (!settable(*v, in.s.m)) {
            log_message(in, status::error, category::status_error, "%s: %s is not settable in %s",
                        function, v->name, mode_name(in.s.m));
            in.s.m = mode::error;
            return status::error;
        }
        if (k + v->size() > n_values)
            return usage_error(in, function, "more elements than nValues");
        for (int e = 0; e < v->size(); ++e, ++k) {
            double x;
            if constexpr (std::is_same_v<T, int>) {
                // FMI 2.0 passes Booleans as int, so a 2 could arrive here; the storing pass would
                // turn it into true.
                if (t == var_type::boolean && values[k] != 0 && values[k] != 1) {
                    log_message(in, status::discard, category::status_discard,
                                "%s: %s = %d is not a Boolean (0 or 1); nothing set", function,
                                v->name, values[k]);
                    return status::discard;
                }
            }
            x = static_cast<double>(values[k]);
            // The finite test is needed besides the range: comparisons with NaN are false, so NaN
            // would pass both limits. Limits apply to each element of an array.
            if (!std::isfinite(x) || x < v->min || x > v->max) {
                log_message(in, status::discard, category::status_discard,
                            "%s: %s = %.17g is %s; nothing set", function, v->name, x,
                            std::isfinite(x) ? "out of range" : "not finite");
                return status::discard;
            }
        }
    }
    if (k != n_values) return usage_error(in, function, "nValues is not the number of elements");
    k = 0;
    // find cannot return null here, since the first pass resolved the same references in the same
    // mode. If a reference occurs twice, its later values win.
    for (std::size_t i = 0; i < nvr; ++i) {
        const variable& v = *find(in, vrs[i]);
        const int first = slot_of(*in.model, in.vrs[vrs[i]]);
        for (int e = 0; e < v.size(); ++e, ++k) {
            if constexpr (std::is_same_v<T, double>)
                in.s.real[first + e] = values[k];
            else if constexpr (std::is_same_v<T, std::int32_t>) {
                if (t == var_type::integer)
                    in.s.integer[first + e] = values[k];
                else
                    in.s.boolean[first + e] = values[k] != 0;
            } else
                in.s.boolean[first + e] = values[k] != 0;
        }
    }
    return status::ok;
}

// The templates are defined in this source file, so other files can link only against the types
// listed here; a new element type needs its own pair of lines.
template status get_values<double>(instance&, const char*, var_type, const std::uint32_t*,
                                   std::size_t, double*, std::size_t);
template status get_values<std::int32_t>(instance&, const char*, var_type, const std::uint32_t*,
                                         std::size_t, std::int32_t*, std::size_t);
template status get_values<bool>(instance&, const char*, var_type, const std::uint32_t*,
                                 std::size_t, bool*, std::size_t);
template status set_values<double>(instance&, const char*, var_type, const std::uint32_t*,
                                   std::size_t, const double*, std::size_t);
template status set_values<std::int32_t>(instance&, const char*, var_type, const std::uint32_t*,
                                         std::size_t, const std::int32_t*, std::size_t);
template status set_values<bool>(instance&, const char*, var_type, const std::uint32_t*,
                                 std::size_t, const bool*, std::size_t);

// ---- Stepping

namespace {

// Times closer than this are the same communication point.
double tolerance(double t) { return 1e-9 * std::fmax(1.0, std::fabs(t)); }

// Advances the controller by h, which may be a whole sample period or part of one but may not
// cross a sample instant. With start time 0 and steps of 0.01 s, the first step samples and moves
// to 0.01; the second only moves to 0.02 and marks a sample as due; the third samples again.
status controller_step(instance& in, double h) {
    const double T = closed_loop::sample_time;
    // Computed from the tick count and not by adding up steps, so rounding does not build up:
    // start 0 with 2 ticks done gives 0.06 s.
    const double next = in.s.start_time + static_cast<double>(in.s.ticks + 1) * T;
    const double end = in.s.time + h;
    if (end > next + tolerance(next)) {
        log_message(in, status::error, category::status_error,
                    "DoStep: a step from %.17g s over %.17g s would pass the sample "
                    "instant %.17g s; "
                    "steps must be 20 ms or divide it",
                    in.s.time, h, next);
        in.s.m = mode::error;
        return status::error;
    }
    // The sample is taken at the start of the step that follows its instant, not at the end of the
    // one that reaches it, so the host can first set the inputs for that instant.
    if (in.s.sample_due) {
        controller_sample(in);
        in.s.sample_due = false;
    }
    if (std::fabs(end - next) <= tolerance(next)) {
        in.s.ticks += 1;
        // Takes the exact instant in place of end, which drops the rounding error of the host's
        // partial steps.
        in.s.time = next;
        in.s.sample_due = true;
    } else {
        in.s.time = end;
    }
    in.s.real[0] = in.s.time;
    return status::ok;
}

// Splits h into whole 2 ms steps for vehicle_advance; ticks count these here, whereas the
// controller's ticks count 20 ms samples.
status vehicle_step(instance& in, double h) {
    const double dt = closed_loop::sample_time / 10;
    const double n = std::round(h / dt);
    // h = 0.02 gives n = 10 and passes. h = 0.003 rounds to n = 2, which is 0.004 s and off by
    // 0.001, so it is refused. The upper limit keeps the cast to an integer in range.
    if (n < 1 || n > 1e9 || std::fabs(h - n * dt) > tolerance(h)) {
        log_message(in, status::error, category::status_error,
                    "DoStep: the step %.17g s is not a whole number of the vehicle's 2 ms "
                    "steps",
                    h);
        in.s.m = mode::error;
        return status::error;
    }
    const status st = vehicle_advance(in, static_cast<std::int64_t>(n));
    // Time is rebuilt from the ticks after vehicle_advance and before st is returned, so it is
    // updated whatever the status.
    in.s.time = in.s.start_time + static_cast<double>(in.s.ticks) * dt;
    in.s.real[0] = in.s.time;
    return st;
}

}  // namespace

status do_step(instance& in, double t, double h) {
    if (in.s.m != mode::step) return usage_error(in, "DoStep", "only in step mode");
    // Written as !(h > 0) with the finite tests, so zero, negative, infinite and NaN steps are all
    // refused before any arithmetic uses them.
    if (!std::isfinite(t) || !std::isfinite(h) || !(h > 0)) {
        log_message(in, status::error, category::status_error,
                    "DoStep: step from %g over %g s is not a step", t, h);
        in.s.m = mode::error;
        return status::error;
    }
    // t serves for this comparison only. Stepping goes on from in.s.time, so small rounding in the
    // host's clock does not enter the state.
    if (std::fabs(t - in.s.time) > tolerance(t)) {
        log_message(in, status::error, category::status_error,
                    "DoStep: the communication point %.17g s is not the FMU's time %.17g s", t,
                    in.s.time);
        in.s.m = mode::error;
        return status::error;
    }
    return in.model->kind == model_kind::controller ? controller_step(in, h) : vehicle_step(in, h);
}

// ---- FMU state

namespace {

// Every field of a model state in a fixed order: the serialised form.
template <class S, class F>
void visit(S& s, F&& f) {
    // counter, writer and reader all walk this one list, which keeps size and offsets in
    // agreement. A field added to model_state but not here would be missing from a serialised
    // state, though in-memory snapshots copy it.
    f(s.m);
    f(s.start_time);
    f(s.time);
    f(s.ticks);
    f(s.sample_due);
    f(s.real);
    f(s.integer);
    // Booleans go one at a time so that each matches the bool branch and the reader can check its
    // byte; the array as a whole would be copied raw.
    for (auto& b : s.boolean) f(b);
    f(s.mpc.params);
    f(s.mpc.output);
    f(s.mpc.info);
    f(s.mpc.current);
    f(s.mpc.has_plan);
    f(s.x);
    f(s.x_sample);
    f(s.heading);
    f(s.lateral);
}

constexpr char serial_magic[8] = {'Q', '3', 'F', 'M', 'U', 'S', 'T', '1'};
// Bytes 0 to 7 hold the magic, 8 to 15 the tag, and the fields start at 16. Reordering fields of
// equal total size passes the size check, so such a change needs a new magic.
constexpr std::size_t header_size = sizeof serial_magic + 8;  // magic, snapshot tag

// Must count just what writer emits and reader consumes: one byte for a bool or a mode, sizeof for
// the rest.
struct counter {
    std::size_t n = 0;
    template <class T>
    void operator()(const T&) {
        n += std::is_same_v<T, bool> || std::is_same_v<T, mode> ? 1 : sizeof(T);
    }
};

struct writer {
    unsigned char* p;
    template <class T>
    void operator()(const T& v) {
        if constexpr (std::is_same_v<T, bool>)
            *p++ = v ? 1 : 0;
        else if constexpr (std::is_same_v<T, mode>)
            *p++ = static_cast<unsigned char>(v);
        else {
            // Stops the build if a field is added whose bytes alone cannot restore it, such as a
            // std::vector.
            static_assert(std::is_trivially_copyable_v<T>);
            std::memcpy(p, &v, sizeof(T));
            p += sizeof(T);
        }
    }
};

// A bad byte clears ok but reading goes on, so p keeps its place and the bool or mode gets a valid
// value in the meantime. The caller has to look at ok after the walk.
struct reader {
    const unsigned char* p;
    bool ok = true;
    template <class T>
    void operator()(T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            ok = ok && *p <= 1;
            v = *p++ == 1;
        } else if constexpr (std::is_same_v<T, mode>) {
            ok = ok && *p <= static_cast<unsigned char>(mode::terminated);
            v = static_cast<mode>(*p <= static_cast<unsigned char>(mode::terminated) ? *p : 0);
            ++p;
        } else {
            std::memcpy(&v, p, sizeof(T));
            p += sizeof(T);
        }
    }
};

std::size_t body_size() {
    model_state s;
    counter c;
    visit(s, c);
    return c.n;
}

// The tick limit of 2^40, some 70 years of 2 ms steps, keeps ticks + 1 from overflowing and the
// conversion to double exact.
bool plausible(const model_state& s) {
    return std::isfinite(s.start_time) && std::isfinite(s.time) && s.ticks >= 0 &&
           s.ticks < (std::int64_t{1} << 40);
}

// Reads the tag through the pointer, so state must be null or point to a live snapshot. Any
// instance of the same model accepts it, not just the one that made it.
snapshot* as_snapshot(const instance& in, const void* state) {
    auto* p = static_cast<snapshot*>(const_cast<void*>(state));
    return p && p->tag == snapshot_tag(*in.model) ? p : nullptr;
}

}  // namespace

// *state must be null or an earlier snapshot on entry. Null allocates one that the caller owns
// until free_state; an earlier one is overwritten in place, which saves the allocation.
status get_state(instance& in, void** state) {
    if (!state) return usage_error(in, "GetFMUState", "FMUState is null");
    if (in.s.m == mode::error)
        return usage_error(in, "GetFMUState", "no state to save after an error");
    if (*state) {
        snapshot* p = as_snapshot(in, *state);
        if (!p) return usage_error(in, "GetFMUState", "*FMUState is not a state of this model");
        p->s = in.s;
        return status::ok;
    }
    auto* p = new (std::nothrow) snapshot{snapshot_tag(*in.model), in.s};
    if (!p) {
        log_message(in, status::error, category::status_error, "GetFMUState: out of memory");
        return status::error;
    }
    *state = p;
    return status::ok;
}

status set_state(instance& in, const void* state) {
    const snapshot* p = as_snapshot(in, state);
    if (!p) return usage_error(in, "SetFMUState", "not a state of this model");
    // Brings back the mode along with the values. The snapshot is copied, so it can be restored
    // repeatedly.
    in.s = p->s;
    return status::ok;
}

status free_state(instance& in, void** state) {
    if (!state) return usage_error(in, "FreeFMUState", "FMUState is null");
    // Freeing null does nothing, and *state is cleared after the delete, so a repeated call
    // through the same variable is harmless.
    if (!*state) return status::ok;
    snapshot* p = as_snapshot(in, *state);
    if (!p) return usage_error(in, "FreeFMUState", "not a state of this model");
    delete p;
    *state = nullptr;
    return status::ok;
}

std::size_t serialized_size() { return header_size + body_size(); }

// Numbers are written in the machine's own byte order and layout. The size must match
// serialized_size() exactly; a larger buffer is refused too.
status serialize_state(instance& in, const void* state, unsigned char* bytes, std::size_t size) {
    const snapshot* p = as_snapshot(in, state);
    if (!p) return usage_error(in, "SerializeFMUState", "not a state of this model");
    if (!bytes || size != serialized_size())
        return usage_error(in, "SerializeFMUState", "the buffer is not of the serialised size");
    std::memcpy(bytes, serial_magic, sizeof serial_magic);
    std::memcpy(bytes + sizeof serial_magic, &p->tag, 8);
    visit(p->s, writer{bytes + header_size});
    return status::ok;
}

// Bad bytes are discarded and leave the mode alone; a bad state pointer is a usage error.
status deserialize_state(instance& in, const unsigned char* bytes, std::size_t size, void** state) {
    if (!state) return usage_error(in, "DeserializeFMUState", "FMUState is null");
    std::uint64_t tag = 0;
    // The tag is read only once the size is known to fit; otherwise it stays 0 and the size test
    // below refuses the input.
    if (bytes && size == serialized_size()) std::memcpy(&tag, bytes + sizeof serial_magic, 8);
    if (!bytes || size != serialized_size() ||
        std::memcmp(bytes, serial_magic, sizeof serial_magic) != 0 ||
        tag != snapshot_tag(*in.model)) {
        log_message(in, status::discard, category::status_discard,
                    "DeserializeFMUState: not a serialised state of this model (%zu bytes)", size);
        return status::discard;
    }
    // Decoded into a local first, so that corrupt input leaves an existing snapshot in *state as
    // it was.
    model_state s;
    reader r{bytes + header_size};
    visit(s, r);
    if (!r.ok || !plausible(s)) {
        log_message(in, status::discard, category::status_discard,
                    "DeserializeFMUState: corrupt state");
        return status::discard;
    }
    if (*state) {
        snapshot* p = as_snapshot(in, *state);
        if (!p)
            return usage_error(in, "DeserializeFMUState", "*FMUState is not a state of this model");
        p->s = s;
        return status::ok;
    }
    auto* p = new (std::nothrow) snapshot{tag, s};
    if (!p) return usage_error(in, "DeserializeFMUState", "out of memory");
    *state = p;
    return status::ok;
}

}  // namespace quolex3::fmi
