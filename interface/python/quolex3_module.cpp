// SPDX-License-Identifier: BSD-2-Clause
/*
 * quolex3._core: the solver, its workspaces and the stage callback for
 * Python (pybind11, NumPy). Inputs arrive here already checked and converted
 * by the package (quolex3/__init__.py): C-contiguous float64 arrays of the
 * record sizes. Every solve runs without the GIL on a workspace of its own.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "solver_QUOLEX3.h"
#include "solver_QUOLEX3_model.h"

namespace py = pybind11;

namespace {

constexpr int n_stages = SOLVER_QUOLEX3_N_STAGES;
// Sizes named as in the core (solver/layout.h): n_ and what they count.
constexpr int n_var_stage = SOLVER_QUOLEX3_STAGE_SIZE;
constexpr int n_states = SOLVER_QUOLEX3_N_STATES;
constexpr int n_ineq_stage = SOLVER_QUOLEX3_N_INEQ_STAGE;
constexpr int n_param_stage = SOLVER_QUOLEX3_N_PARAMS_STAGE;
constexpr int n_x0 = SOLVER_QUOLEX3_X0_SIZE;
constexpr int n_params = SOLVER_QUOLEX3_N_PARAMETERS;

using real_array = py::array_t<double, py::array::c_style>;

static_assert(sizeof(solver_QUOLEX3_output) == sizeof(double) * n_x0,
              "the output record is ten contiguous stage vectors");

const double* data_of(const real_array& a, py::ssize_t size, const char* name) {
    if (a.size() != size)
        throw py::value_error(std::string(name) + " must hold " + std::to_string(size) + " values");
    return a.data();
}

// One solve's input record from the three arrays and the budget.
solver_QUOLEX3_params make_params(const double* x0, const double* xinit, const double* p,
                                  double solver_timeout) {
    solver_QUOLEX3_params params;
    std::memcpy(params.x0, x0, sizeof params.x0);
    std::memcpy(params.xinit, xinit, sizeof params.xinit);
    std::memcpy(params.all_parameters, p, sizeof params.all_parameters);
    params.solver_timeout = solver_timeout;
    return params;
}

// A new zero-filled (hence initialised) workspace on the heap.
std::unique_ptr<solver_QUOLEX3_workspace> new_workspace() {
    return std::unique_ptr<solver_QUOLEX3_workspace>(new solver_QUOLEX3_workspace());
}

py::array_t<double> solution_array(const solver_QUOLEX3_output& output) {
    py::array_t<double> a({n_stages, n_var_stage});
    std::memcpy(a.mutable_data(), &output, sizeof output);
    return a;
}

py::tuple info_tuple(const solver_QUOLEX3_info& i) {
    return py::make_tuple(i.it, i.it2opt, i.res_eq, i.res_ineq, i.rsnorm, i.rcompnorm, i.pobj,
                          i.mu, i.solvetime, i.fevalstime);
}

// One workspace with its output and information records, which persist
// between calls as the C records do. One solve at a time: a call while
// another thread solves on this object is refused before anything is written.
// The solve runs without the GIL on copies of the records, which replace the
// records once it has ended, with the GIL held: a reader (who holds the GIL)
// sees the records of a finished solve, never of one in progress.
class solver_instance {
public:
    solver_instance() : ws_(new_workspace()) {}

    py::tuple solve(const real_array& x0, const real_array& xinit, const real_array& p,
                    double solver_timeout) {
        const solver_QUOLEX3_params params =
            make_params(data_of(x0, n_x0, "x0"), data_of(xinit, n_states, "xinit"),
                        data_of(p, n_params, "all_parameters"), solver_timeout);
        if (busy_.exchange(true, std::memory_order_acquire))
            throw std::runtime_error(
                "this Solver is already solving in another thread; use one Solver per thread");
        solver_QUOLEX3_output output = output_;
        solver_QUOLEX3_info info = info_;
        int flag;
        {
            py::gil_scoped_release release;
            flag = solver_QUOLEX3_solve_ws(ws_.get(), &params, &output, &info, nullptr,
                                           solver_QUOLEX3_stage_eval);
        }
        output_ = output;
        info_ = info;
        busy_.store(false, std::memory_order_release);
        return py::make_tuple(flag, solution_array(output_), info_tuple(info_));
    }

    // In the child of a fork(): the thread that was solving here is not in
    // the child (the forking thread held the GIL, so it was not solving), so
    // this object and its workspace are made idle.
    void after_fork_in_child() {
        solver_QUOLEX3_workspace_reset(ws_.get());
        busy_.store(false, std::memory_order_release);
    }

    // The records of the last finished solve (copies).
    py::array_t<double> solution() const { return solution_array(output_); }
    py::tuple info() const { return info_tuple(info_); }

private:
    std::unique_ptr<solver_QUOLEX3_workspace> ws_;
    solver_QUOLEX3_output output_{};
    solver_QUOLEX3_info info_{};
    std::atomic<bool> busy_{false};
};

// Destinations of solve_many: row r of each array belongs to problem r.
struct many_outputs {
    int32_t* flag;
    double* solution;
    int32_t* it;
    int32_t* it2opt;
    double* reals[8];  // res_eq ... fevalstime, in the record's order
};

void store_row(const many_outputs& out, py::ssize_t r, int flag, const solver_QUOLEX3_output& o,
               const solver_QUOLEX3_info& i) {
    out.flag[r] = flag;
    std::memcpy(out.solution + r * n_x0, &o, sizeof o);
    out.it[r] = i.it;
    out.it2opt[r] = i.it2opt;
    const double v[8] = {i.res_eq, i.res_ineq, i.rsnorm, i.rcompnorm,
                         i.pobj,   i.mu,       i.solvetime, i.fevalstime};
    for (int k = 0; k < 8; ++k) out.reals[k][r] = v[k];
}

// True when a signal handler (Ctrl-C's) raised, its Python error then set.
// Signals are handled in the main thread only; elsewhere this is false.
bool interrupted() {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
}

// Rows go to the workers one at a time from a shared counter; each row is
// solved from zero-filled records, as a new Solver would solve it, so the
// results do not depend on which worker takes which row. The calling thread
// (without the GIL) waits for the workers and looks for signals meanwhile:
// on Ctrl-C the workers finish their rows and take no more. Returns false
// when interrupted, the Python error set.
bool solve_rows(py::ssize_t n, const double* x0, const double* xinit, const double* p,
                double solver_timeout, std::vector<std::unique_ptr<solver_QUOLEX3_workspace>>& ws,
                const many_outputs& out) {
    std::atomic<py::ssize_t> next{0};
    std::mutex m;
    std::condition_variable finished;
    std::size_t running = 0;
    auto work = [&](solver_QUOLEX3_workspace* w) {
        for (py::ssize_t r = next.fetch_add(1); r < n; r = next.fetch_add(1)) {
            const solver_QUOLEX3_params params = make_params(
                x0 + r * n_x0, xinit + r * n_states, p + r * n_params, solver_timeout);
            solver_QUOLEX3_output o{};
            solver_QUOLEX3_info i{};
            const int flag =
                solver_QUOLEX3_solve_ws(w, &params, &o, &i, nullptr, solver_QUOLEX3_stage_eval);
            store_row(out, r, flag, o, i);
        }
        std::lock_guard<std::mutex> lock(m);
        if (--running == 0) finished.notify_one();
    };
    std::vector<std::thread> pool;
    pool.reserve(ws.size());  // only the thread's start may fail below
    for (std::size_t t = 0; t < ws.size(); ++t) {
        try {
            std::lock_guard<std::mutex> lock(m);
            pool.emplace_back(work, ws[t].get());
            ++running;
        } catch (const std::system_error& e) {
            next.store(n);  // no new rows; the running workers finish theirs
            for (auto& th : pool) th.join();
            throw std::runtime_error("solve_many could not start worker thread " +
                                     std::to_string(t + 1) + " of " + std::to_string(ws.size()) +
                                     " (" + e.what() + "); ask for fewer threads");
        }
    }
    bool stopped = false;
    {
        std::unique_lock<std::mutex> lock(m);
        while (
            !finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
            if (stopped) continue;
            lock.unlock();
            stopped = interrupted();
            if (stopped) next.store(n);
            lock.lock();
        }
    }
    for (auto& th : pool) th.join();
    return !stopped;
}

py::tuple solve_many(const real_array& x0, const real_array& xinit, const real_array& p,
                     double solver_timeout, int threads) {
    const py::ssize_t n = x0.ndim() > 0 ? x0.shape(0) : 0;
    data_of(x0, n * n_x0, "x0");
    data_of(xinit, n * n_states, "xinit");
    data_of(p, n * n_params, "all_parameters");
    if (threads < 1) throw py::value_error("threads must be at least 1");
    const int workers =
        static_cast<int>(std::min<py::ssize_t>(threads, std::max<py::ssize_t>(n, 1)));

    py::array_t<int32_t> flag(n), it(n), it2opt(n);
    py::array_t<double> solution(
        {n, static_cast<py::ssize_t>(n_stages), static_cast<py::ssize_t>(n_var_stage)});
    py::array_t<double> reals[8] = {py::array_t<double>(n), py::array_t<double>(n),
                                    py::array_t<double>(n), py::array_t<double>(n),
                                    py::array_t<double>(n), py::array_t<double>(n),
                                    py::array_t<double>(n), py::array_t<double>(n)};
    many_outputs out{flag.mutable_data(), solution.mutable_data(), it.mutable_data(),
                     it2opt.mutable_data(), {}};
    for (int k = 0; k < 8; ++k) out.reals[k] = reals[k].mutable_data();

    std::vector<std::unique_ptr<solver_QUOLEX3_workspace>> ws;
    for (int t = 0; t < workers; ++t) ws.push_back(new_workspace());
    bool complete;
    {
        py::gil_scoped_release release;
        complete = solve_rows(n, x0.data(), xinit.data(), p.data(), solver_timeout, ws, out);
    }
    if (!complete) throw py::error_already_set();
    py::tuple info = py::make_tuple(it, it2opt, reals[0], reals[1], reals[2], reals[3], reals[4],
                                    reals[5], reals[6], reals[7]);
    return py::make_tuple(flag, solution, info);
}

// A (rows, cols) row-major array from a column-major buffer.
py::array_t<double> dense_from_column_major(const double* m, int rows, int cols) {
    py::array_t<double> a({rows, cols});
    double* d = a.mutable_data();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) d[i * cols + j] = m[i + rows * j];
    return a;
}

py::array_t<double> vector_array(const double* v, int n) {
    py::array_t<double> a(n);
    std::memcpy(a.mutable_data(), v, sizeof(double) * static_cast<std::size_t>(n));
    return a;
}

// One stage through the solver's own callback; stage 9 has no dynamics.
py::tuple stage_eval(int k, const real_array& z, const real_array& p) {
    if (k < 0 || k >= n_stages) throw py::value_error("k must be a stage 0 ... 9");
    const double* zk = data_of(z, n_var_stage, "z");
    const double* pk = data_of(p, n_param_stage, "p");
    const bool has_dynamics = k < n_stages - 1;
    double cost = 0.0;
    double gradient[n_var_stage] = {};
    double dynamics[n_states] = {};
    double dynamics_jacobian[n_states * n_var_stage] = {};
    double ineq[n_ineq_stage] = {};
    double ineq_jacobian[n_ineq_stage * n_var_stage] = {};
    solver_QUOLEX3_stage_eval(zk, nullptr, nullptr, pk, &cost, gradient,
                              has_dynamics ? dynamics : nullptr,
                              has_dynamics ? dynamics_jacobian : nullptr, ineq, ineq_jacobian,
                              nullptr, k, 0, 0);
    py::object dyn = py::none(), dyn_jac = py::none();
    if (has_dynamics) {
        dyn = vector_array(dynamics, n_states);
        dyn_jac = dense_from_column_major(dynamics_jacobian, n_states, n_var_stage);
    }
    return py::make_tuple(cost, vector_array(gradient, n_var_stage), dyn, dyn_jac,
                          vector_array(ineq, n_ineq_stage),
                          dense_from_column_major(ineq_jacobian, n_ineq_stage, n_var_stage));
}

// A copy of a constant table (the package makes it read-only).
template <std::size_t N>
py::array_t<double> constant_table(const double (&t)[N]) {
    py::array_t<double> a(static_cast<py::ssize_t>(N));
    std::copy(t, t + N, a.mutable_data());
    return a;
}

}  // namespace

#ifdef QUOLEX3_PYTHON_CLOSED_LOOP
void add_closed_loop_run(py::module_& m);  // closed_loop_run.cpp
#endif

PYBIND11_MODULE(_core, m) {
    m.doc() = "Compiled core of the quolex3 package; use the quolex3 package itself.";
    m.attr("__version__") = SOLVER_QUOLEX3_VERSION;

    py::class_<solver_instance>(m, "SolverCore")
        .def(py::init<>())
        .def("solve", &solver_instance::solve, py::arg("x0"), py::arg("xinit"),
             py::arg("all_parameters"), py::arg("solver_timeout"))
        .def("after_fork_in_child", &solver_instance::after_fork_in_child)
        .def("solution", &solver_instance::solution)
        .def("info", &solver_instance::info);
    m.def("solve_many", &solve_many, py::arg("x0"), py::arg("xinit"), py::arg("all_parameters"),
          py::arg("solver_timeout"), py::arg("threads"));
    m.def("stage_eval", &stage_eval, py::arg("k"), py::arg("z"), py::arg("p"));
#ifdef QUOLEX3_PYTHON_CLOSED_LOOP
    add_closed_loop_run(m);
#endif

    m.attr("N_STAGES") = SOLVER_QUOLEX3_N_STAGES;
    m.attr("STAGE_SIZE") = SOLVER_QUOLEX3_STAGE_SIZE;
    m.attr("N_STATES") = SOLVER_QUOLEX3_N_STATES;
    m.attr("N_FREE_STAGE0") = SOLVER_QUOLEX3_N_FREE_STAGE0;
    m.attr("N_VARIABLES") = SOLVER_QUOLEX3_N_VARIABLES;
    m.attr("N_DYNAMICS") = SOLVER_QUOLEX3_N_DYNAMICS;
    m.attr("N_INEQ_STAGE") = SOLVER_QUOLEX3_N_INEQ_STAGE;
    m.attr("N_INEQUALITIES") = SOLVER_QUOLEX3_N_INEQUALITIES;
    m.attr("N_PARAMS_STAGE") = SOLVER_QUOLEX3_N_PARAMS_STAGE;
    m.attr("N_PARAMETERS") = SOLVER_QUOLEX3_N_PARAMETERS;
    m.attr("N_COMPLEMENTARITY") = SOLVER_QUOLEX3_N_COMPLEMENTARITY;
    m.attr("MAX_ITERATIONS") = SOLVER_QUOLEX3_MAX_ITERATIONS;
    m.attr("X0_SIZE") = SOLVER_QUOLEX3_X0_SIZE;

    py::dict flags;
    flags["OPTIMAL"] = SOLVER_QUOLEX3_OPTIMAL;
    flags["MAX_ITERATIONS_REACHED"] = SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED;
    flags["TIMEOUT"] = SOLVER_QUOLEX3_TIMEOUT;
    flags["TIMEOUT_AT_INIT"] = SOLVER_QUOLEX3_TIMEOUT_AT_INIT;
    flags["KKT_FAILURE"] = SOLVER_QUOLEX3_KKT_FAILURE;
    flags["INVALID_NUMBER"] = SOLVER_QUOLEX3_INVALID_NUMBER;
    flags["NO_PROGRESS"] = SOLVER_QUOLEX3_NO_PROGRESS;
    flags["BUSY"] = SOLVER_QUOLEX3_BUSY;
    m.attr("EXIT_FLAGS") = flags;
    m.def("exitflag_message", &solver_QUOLEX3_exitflag_message, py::arg("flag"),
          "The exit flag's meaning as one line of text (solver_QUOLEX3_exitflag_message).");

    m.attr("STAGE_LOWER") = constant_table(solver_QUOLEX3_stage_lower);
    m.attr("STAGE_UPPER") = constant_table(solver_QUOLEX3_stage_upper);
    m.attr("INEQ_LOWER") = constant_table(solver_QUOLEX3_ineq_lower);
    m.attr("INEQ_UPPER") = constant_table(solver_QUOLEX3_ineq_upper);
    m.attr("MODEL_STEP") = SOLVER_QUOLEX3_MODEL_STEP;
    m.attr("WHEEL_RADIUS") = SOLVER_QUOLEX3_WHEEL_RADIUS;
    m.attr("FRONT_AXLE") = SOLVER_QUOLEX3_FRONT_AXLE;
    m.attr("REAR_AXLE") = SOLVER_QUOLEX3_REAR_AXLE;
    m.attr("MAX_STEERING") = SOLVER_QUOLEX3_MAX_STEERING;
    m.attr("MAX_STEERING_STEP") = SOLVER_QUOLEX3_MAX_STEERING_STEP;
}
