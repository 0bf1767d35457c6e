// SPDX-License-Identifier: BSD-2-Clause
// One FMU instance, whatever the FMI version: its mode, its values (stored
// by the variable table's slots), the model's own records, the host's
// logger. The entry points of fmi3_entry.cpp and fmi2_entry.cpp are thin
// adapters over these functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fmi_api.h"
#include "quolex3_closed_loop.h"
#include "variables.h"

namespace quolex3::fmi {

// The values of fmi3Status and fmi2Status up to fatal.
enum class status : int { ok = 0, warning = 1, discard = 2, error = 3, fatal = 4 };

enum class mode : std::uint8_t { instantiated, initialization, step, terminated, error };

enum class category : std::uint8_t {
    status_warning,
    status_discard,
    status_error,
    solver_exit,
    samples
};
constexpr int category_count = 5;
struct category_info {
    const char* name;
    const char* description;
};
constexpr category_info categories[category_count] = {
    {"logStatusWarning", "Calls that return Warning"},
    {"logStatusDiscard", "Calls that return Discard: refused values, nothing changed"},
    {"logStatusError", "Calls that return Error: misuse of the interface"},
    {"logSolverExit", "Solves that do not end optimal (exit flag 1), with the flag's meaning"},
    {"logSamples", "Every sample: time, exit flag, iterations (verbose)"},
};

// Everything that decides later results: an FMU state is a copy of this.
struct model_state {
    mode m = mode::instantiated;
    double start_time = 0;
    double time = 0;
    std::int64_t ticks = 0;   // controller: sample instants reached; vehicle: RK4 steps taken
    bool sample_due = false;  // controller: the sample at instant `ticks` is not solved yet
    std::array<double, max_slots(var_type::real)> real{};
    std::array<std::int32_t, max_slots(var_type::integer)> integer{};
    std::array<bool, max_slots(var_type::boolean)> boolean{};
    closed_loop::mpc_controller mpc{};    // workspace: null here, the instance's during a solve
    closed_loop::plant_state x{};         // vehicle: state now
    closed_loop::plant_state x_sample{};  // vehicle: state at the last 20 ms sample instant
    double heading = 0;                   // vehicle: integrated at the sample instants
    double lateral = 0;
};

using solve_fn = closed_loop::mpc_step (*)(closed_loop::mpc_controller&,
                                           const closed_loop::plant_state&,
                                           const closed_loop::driver_request&,
                                           const closed_loop::mpc_settings&);

// The importer's logger, as one of the two versions hands it over.
struct host_logger {
    void* environment = nullptr;
    fmi3LogMessageCallback log3 = nullptr;
    fmi2CallbackLogger log2 = nullptr;
};

struct workspace_deleter {
    void operator()(solver_QUOLEX3_workspace* w) const { delete w; }
};

struct instance {
    const model_info* model = nullptr;
    vr_table vrs{};
    int version = 3;  // FMI major version of the entry points that made it
    std::string name;
    host_logger logger;
    bool logging_on = false;
    std::array<bool, category_count> enabled{};
    model_state s;
    std::unique_ptr<solver_QUOLEX3_workspace, workspace_deleter> workspace;  // controller only
    solve_fn solve = closed_loop::mpc_control;  // a benchmark replaces it to time the rest
};

// A saved FMU state; the tag tells a state of this model from anything else.
struct snapshot {
    std::uint64_t tag;
    model_state s;
};

// New instance in mode instantiated (null when out of memory).
instance* create_instance(const model_info& m, int version, const char* name,
                          const host_logger& logger, bool logging_on);
void destroy_instance(instance* in);

// Logs through the host's logger when the category is on (errors and
// discards always, when there is a logger).
void log_message(const instance& in, status st, category c, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// Refuses a call made in the wrong mode or with a null array (Error).
status usage_error(instance& in, const char* function, const char* why);

status set_debug_logging(instance& in, bool on, std::size_t n, const char* const names[]);
status setup_experiment(instance& in,
                        double start_time);  // in mode instantiated
status enter_initialization(instance& in);
status exit_initialization(instance& in);
status terminate(instance& in);
status reset(instance& in);

// Values by value reference; n_values counts the elements (arrays take
// several). T is double, int32_t, bool or (FMI 2.0's Boolean) int.
template <class T>
status get_values(instance& in, const char* function, var_type t, const std::uint32_t* vrs,
                  std::size_t nvr, T* values, std::size_t n_values);
template <class T>
status set_values(instance& in, const char* function, var_type t, const std::uint32_t* vrs,
                  std::size_t nvr, const T* values, std::size_t n_values);

// One communication step from t over h.
status do_step(instance& in, double t, double h);

status get_state(instance& in, void** state);
status set_state(instance& in, const void* state);
status free_state(instance& in, void** state);
std::size_t serialized_size();
status serialize_state(instance& in, const void* state, unsigned char* bytes, std::size_t size);
status deserialize_state(instance& in, const unsigned char* bytes, std::size_t size, void** state);

// The model's parts (controller.cpp, vehicle.cpp).
void controller_sample(instance& in);
void vehicle_start(instance& in);
status vehicle_advance(instance& in, std::int64_t steps);

}  // namespace quolex3::fmi
