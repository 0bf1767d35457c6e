// SPDX-License-Identifier: BSD-2-Clause
// The controller FMU's sample: the closed loop's mpc_control on the inputs
// as they are at the sample instant, its results held at the outputs.
#include "instance.h"

namespace quolex3::fmi {

namespace {

// Runs one controller sample on the instance's variable arrays: it gathers the inputs, calls the
// solve function held by the instance, and stores the results back as outputs. The slot constants
// are looked up by variable name at compile time and index those arrays. The plan kept in the
// model state links one sample to the next, while the workspace belongs to the instance and is
// lent only for the call.
constexpr const model_info& m = controller_model;
// Only the first state is looked up; the others are reached as measured + i, so the six must stay
// adjacent. The assertion checks that the last sits five slots on.
constexpr int measured = slot(m, "previous_steering");  // the six states, in order
static_assert(slot(m, "yaw_rate") == measured + 5);
constexpr int throttle_request = slot(m, "throttle_request");
constexpr int brake_request = slot(m, "brake_request");
constexpr int steering_request = slot(m, "steering_request");
constexpr int drive_gain = slot(m, "drive_gain");
constexpr int slip_bound = slot(m, "slip_bound");
constexpr int solver_timeout = slot(m, "solver_timeout");
constexpr int warm_start = slot(m, "warm_start");
constexpr int throttle = slot(m, "throttle");
constexpr int brake = slot(m, "brake");
constexpr int steering = slot(m, "steering");
constexpr int exitflag = slot(m, "exitflag");
constexpr int iterations = slot(m, "iterations");
constexpr int solvetime = slot(m, "solvetime");
constexpr int fevalstime = slot(m, "fevalstime");
constexpr int pobj = slot(m, "pobj");
constexpr int fallback = slot(m, "fallback");
constexpr int samples = slot(m, "samples");
constexpr int predicted = slot(m, "predicted_states");
constexpr int last_sample_time = slot(m, "last_sample_time");

}  // namespace

void controller_sample(instance& in) {
    model_state& s = in.s;
    closed_loop::plant_state x;
    for (int i = 0; i < 6; ++i) x[i] = s.real[measured + i];
    const closed_loop::driver_request r{s.real[throttle_request], s.real[brake_request],
                                        s.real[steering_request]};
    const closed_loop::mpc_settings settings{s.real[drive_gain], s.real[slip_bound],
                                             s.real[solver_timeout]};
    // Dropping the plan before the call keeps this sample from starting from the previous one's.
    if (!s.boolean[warm_start]) s.mpc.has_plan = false;
    s.mpc.workspace = in.workspace.get();
    const closed_loop::mpc_step step = in.solve(s.mpc, x, r, settings);
    // Between samples the model state holds no pointer to the instance's workspace.
    s.mpc.workspace = nullptr;

    // Outputs are stored whatever the exit flag, and the sample counter below also counts solves
    // that were not optimal.
    s.real[throttle] = step.applied[0];
    s.real[brake] = step.applied[1];
    s.real[steering] = step.applied[2];
    s.integer[exitflag] = step.exitflag;
    s.integer[iterations] = step.iterations;
    s.real[solvetime] = step.solvetime;
    s.real[fevalstime] = step.fevalstime;
    s.real[pobj] = step.pobj;
    s.boolean[fallback] = step.fallback;
    s.integer[samples] += 1;
    s.real[last_sample_time] = s.time;
    // Copies entries 11 to 16 of each stage, 60 values in all. For k = 2 and i = 4, slot predicted
    // + 16 takes current[49], the speed at stage 2.
    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k)
        for (int i = 0; i < 6; ++i)
            s.real[predicted + 6 * k + i] = s.mpc.current[SOLVER_QUOLEX3_STAGE_SIZE * k + 11 + i];

    // A solve that is not optimal logs this warning as well as the sample line below.
    if (step.exitflag != SOLVER_QUOLEX3_OPTIMAL)
        log_message(in, status::warning, category::solver_exit,
                    "t = %.6g s: exit flag %d (%s) after %d iterations%s", s.time, step.exitflag,
                    solver_QUOLEX3_exitflag_message(step.exitflag), step.iterations,
                    step.fallback ? "; the previous plan shifted by one stage is applied" : "");
    log_message(in, status::ok, category::samples,
                "t = %.6g s: exit flag %d, %d iterations, %.3g ms", s.time, step.exitflag,
                step.iterations, 1e3 * step.solvetime);
}

}  // namespace quolex3::fmi
