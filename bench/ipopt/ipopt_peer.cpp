// SPDX-License-Identifier: BSD-2-Clause
#include "ipopt_peer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <IpIpoptApplication.hpp>
#include <IpIpoptCalculatedQuantities.hpp>
#include <IpIpoptData.hpp>
#include <IpTNLP.hpp>

#include "model/model.h"
#include "solver/layout.h"

namespace quolex3 {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Dense results of one stage evaluation.
struct stage_eval_result {
    // Needs to start at 0 because the stage callback adds its cost to what is already there, as
    // objective_value relies on.
    double cost = 0;
    std::array<double, n_var_stage> gradient{};
    std::array<double, n_states> phi{};
    // Column-major with n_states rows: the derivative of phi[i] by entry j is at n_states * j + i,
    // so row 2, column 3 is at 20. ineq_jac follows the same scheme with n_ineq_stage rows.
    std::array<double, n_states * n_var_stage> dyn_jac{};
    std::array<double, n_ineq_stage> h{};
    std::array<double, n_ineq_stage * n_var_stage> ineq_jac{};
};

// Every value and first derivative used in this file, apart from the plain objective sum, comes
// through here. A null argument tells the callback to skip that output.
void evaluate_stage(int k, const double* z, const double* p, stage_eval_result& r) {
    r = stage_eval_result{};
    // The last stage has no successor, hence no dynamics; its phi and dyn_jac stay zero from the
    // reset above.
    const bool dyn = k < n_dyn_stages;
    solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p, &r.cost, r.gradient.data(),
                              dyn ? r.phi.data() : nullptr, dyn ? r.dyn_jac.data() : nullptr,
                              r.h.data(), r.ineq_jac.data(), nullptr, k, 0, 0);
}

// Stage vector k of the variables x (164, solver layout), or of a 170-entry
// stage-vector array when x is null; stage 0's states are xinit.
std::array<double, n_var_stage> stage_vector(const solver_QUOLEX3_params& prm, const double* x, int k) {
    // Rebuilds the full 17 entries the callback expects. For stage 0, x holds only the first 11,
    // and the six states are filled in from xinit, so the initial state is fixed by substitution
    // rather than by extra constraints.
    std::array<double, n_var_stage> z{};
    if (k == 0) {
        std::copy_n(x, n_free_stage0, z.begin());
        std::copy_n(prm.xinit, n_states, z.begin() + first_state);
    } else {
        std::copy_n(x + stage_offset(k), n_var_stage, z.begin());
    }
    return z;
}

// Points into prm without copying, so the result is valid only as long as prm is.
const double* stage_params(const solver_QUOLEX3_params& prm, int k) {
    return prm.all_parameters + n_param_stage * k;
}

// Variables x (164) from 170 stage vectors, and back.
std::array<double, n_var> variables_of(const stage_vectors& v) {
    // Drops entries 11 to 16 of stage 0, which leaves 11 + 9 * 17 = 164 variables. Whatever the
    // caller stored there is lost, and stage_vector later supplies xinit instead.
    std::array<double, n_var> x{};
    std::copy_n(v.begin(), n_free_stage0, x.begin());
    for (int k = 1; k < n_stages; ++k) std::copy_n(v.begin() + n_var_stage * k, n_var_stage, x.begin() + stage_offset(k));
    return x;
}

// Going through stage_vector puts xinit back into stage 0, so the result has all 170 entries and
// can be compared directly with the generated solver's answer.
stage_vectors stage_vectors_of(const solver_QUOLEX3_params& prm, const double* x) {
    stage_vectors v{};
    for (int k = 0; k < n_stages; ++k) {
        const auto z = stage_vector(prm, x, k);
        std::copy(z.begin(), z.end(), v.begin() + n_var_stage * k);
    }
    return v;
}

// Gradient of sigma f + lambda_dyn' phi + lambda_ineq' h at z.
std::array<double, n_var_stage> lagrangian_gradient(int k, const double* z, const double* p, double sigma,
                                           const double* lambda_dyn, const double* lambda_ineq) {
    // Combines first derivatives only, which lets hessian_column obtain second derivatives by
    // differencing this result.
    stage_eval_result r;
    evaluate_stage(k, z, p, r);
    std::array<double, n_var_stage> g{};
    for (int j = 0; j < n_var_stage; ++j) {
        double s = sigma * r.gradient[j];
        // The guard is also what allows eval_h to pass a null lambda_dyn for the last stage.
        if (k < n_dyn_stages)
            for (int i = 0; i < n_states; ++i) s += r.dyn_jac[n_states * j + i] * lambda_dyn[i];
        for (int i = 0; i < n_ineq_stage; ++i) s += r.ineq_jac[n_ineq_stage * j + i] * lambda_ineq[i];
        g[j] = s;
    }
    return g;
}

// Column j of the Lagrangian Hessian by a central difference.
std::array<double, n_var_stage> hessian_column(int k, const double* z, const double* p, double sigma,
                                      const double* lambda_dyn, const double* lambda_ineq, int j) {
    std::array<double, n_var_stage> zp, zm;
    std::copy_n(z, n_var_stage, zp.begin());
    std::copy_n(z, n_var_stage, zm.begin());
    // The step grows with the entry's size but never falls below 1e-5: an entry of 30 gives 3e-4,
    // one of 0.2 gives 1e-5.
    const double h = 1e-5 * std::max(1.0, std::fabs(z[j]));
    zp[j] = z[j] + h;
    zm[j] = z[j] - h;
    // The rounded sums may not lie exactly 2h apart, so the quotient uses the distance actually
    // taken.
    const double width = zp[j] - zm[j];
    const auto gp = lagrangian_gradient(k, zp.data(), p, sigma, lambda_dyn, lambda_ineq);
    const auto gm = lagrangian_gradient(k, zm.data(), p, sigma, lambda_dyn, lambda_ineq);
    std::array<double, n_var_stage> c{};
    for (int i = 0; i < n_var_stage; ++i) c[i] = (gp[i] - gm[i]) / width;
    return c;
}

// Structure of a stage's Lagrangian Hessian: the slack squares of the cost
// on the diagonal, and one dense block over the entries that enter the
// model nonlinearly (steering, wheel speeds, sideslip, speed, yaw rate).
constexpr std::array<int, 6> diagonal_entries = {0, 1, 2, 3, 4, 7};
// Entry 10 is the only one below 11, so in stage 0, where the states are fixed, the block shrinks
// to that single diagonal element.
constexpr std::array<int, 6> nonlinear_entries = {10, 12, 13, 14, 15, 16};

struct hess_entry {
    int stage, row, col;  // local entries, row >= col
};

bool contains(const std::array<int, 6>& a, int v) { return std::find(a.begin(), a.end(), v) != a.end(); }

// Lists the lower triangle stage by stage, an order eval_h depends on when it fills the values.
// Stage 0 gives 6 + 1 = 7 entries and each later stage 6 + 21 = 27, so 250 in total.
std::vector<hess_entry> hessian_structure() {
    std::vector<hess_entry> e;
    for (int k = 0; k < n_stages; ++k)
        for (int c = 0; c < stage_size(k); ++c)
            for (int r = c; r < stage_size(k); ++r)
                if (hessian_structural(k, r, c)) e.push_back({k, r, c});
    return e;
}

// Jacobian entry of the constraint vector (54 dynamics rows, then 160 rows
// of inequalities): where its value comes from.
struct jac_entry {
    // Row and column in the whole problem, zero-based, unlike hess_entry, whose indices are local
    // to its stage.
    int row, col;
    int stage;
    int source;  // 0: dynamics Jacobian, 1: -1 of the next state, 2: inequality Jacobian
    int dense;   // position in the dense block
};

// Fixes the order of the Jacobian's nonzeros once; eval_jac_g reports positions and later values
// in this same order. The patterns are taken from stage 1 and applied to every stage.
std::vector<jac_entry> jacobian_structure() {
    std::vector<jac_entry> e;
    const int32_t* dp = stage_dynamics_sparsity(1);
    const int32_t* ip = stage_inequalities_sparsity(1);
    for (int k = 0; k < n_stages; ++k) {
        const int n = stage_size(k);
        if (k < n_dyn_stages) {
            // The pattern array is compressed by column: row count, column count, ncol + 1 column
            // starts, then the row indices. Column j owns the indices from colptr[j] up to, but
            // not including, colptr[j + 1].
            const int32_t nrow = dp[0], ncol = dp[1];
            const int32_t* colptr = dp + 2;
            const int32_t* rowidx = colptr + ncol + 1;
            // In stage 0, n is 11, so the columns of the six fixed states are left out; they have
            // no variable in x.
            for (int j = 0; j < std::min<int>(ncol, n); ++j)
                for (int q = colptr[j]; q < colptr[j + 1]; ++q)
                    e.push_back({dyn_offset(k) + rowidx[q], stage_offset(k) + j, k, 0, nrow * j + rowidx[q]});
            // The residual is phi_k minus the next state, so each dynamics row also has a constant
            // -1 in the column of that state in stage k + 1. It needs no place in a dense block.
            for (int i = 0; i < n_states; ++i) e.push_back({dyn_offset(k) + i, stage_offset(k + 1) + first_state + i, k, 1, 0});
        }
        const int32_t nrow = ip[0], ncol = ip[1];
        const int32_t* colptr = ip + 2;
        const int32_t* rowidx = colptr + ncol + 1;
        for (int j = 0; j < std::min<int>(ncol, n); ++j)
            for (int q = colptr[j]; q < colptr[j + 1]; ++q)
                e.push_back({n_dyn + ineq_offset(k) + rowidx[q], stage_offset(k) + j, k, 2, nrow * j + rowidx[q]});
    }
    return e;
}

// Presents the staged problem to IPOPT as one flat problem. IPOPT asks for sizes, bounds and
// start, then repeatedly for values and derivatives, and finalize_solution writes the answer into
// the caller's result. The function, gradient, constraint and Jacobian callbacks share one cached
// evaluation of all stages.
class stage_nlp : public Ipopt::TNLP {
public:
    // Keeps references to the params and the result, so both must outlive the solve. The
    // structures are built here because get_nlp_info has to report their sizes first.
    stage_nlp(const solver_QUOLEX3_params& prm, ipopt_result& out)
        : prm_(prm), out_(out), jac_(jacobian_structure()), hess_(hessian_structure()) {}

    // The counts must match the structures exactly, since IPOPT sizes its arrays from them.
    // C_STYLE declares the indices zero-based.
    bool get_nlp_info(Index& n, Index& m, Index& nnz_jac, Index& nnz_h, IndexStyleEnum& style) override {
        n = n_var;
        m = n_dyn + n_ineq;
        nnz_jac = static_cast<Index>(jac_.size());
        nnz_h = static_cast<Index>(hess_.size());
        style = C_STYLE;
        return true;
    }

    bool get_bounds_info(Index, Number* xl, Number* xu, Index, Number* gl, Number* gu) override {
        for (int k = 0; k < n_stages; ++k)
            for (int j = 0; j < stage_size(k); ++j) {
                // The bounds repeat for each stage; stage 0 takes just the first 11, so its given
                // states are never bounded.
                xl[stage_offset(k) + j] = stage_lb[j];
                xu[stage_offset(k) + j] = stage_ub[j];
            }
        // Equal lower and upper limits make a row an equality, here a dynamics residual of exactly
        // 0.
        for (int i = 0; i < n_dyn; ++i) gl[i] = gu[i] = 0;
        for (int k = 0; k < n_stages; ++k)
            for (int i = 0; i < n_ineq_stage; ++i) {
                gl[n_dyn + ineq_offset(k) + i] = ineq_lb[i];
                gu[n_dyn + ineq_offset(k) + i] = ineq_ub[i];
            }
        return true;
    }

    // Supplies only the primal start; the requests for bound and constraint multipliers are not
    // filled in.
    bool get_starting_point(Index, bool init_x, Number* x, bool, Number*, Number*, Index, bool,
                            Number*) override {
        if (init_x) {
            stage_vectors v;
            std::copy_n(prm_.x0, SOLVER_QUOLEX3_X0_SIZE, v.begin());
            // x0 has 170 entries, so stage 0's states are removed to reach IPOPT's 164; xinit
            // takes their place at evaluation.
            const auto x0 = variables_of(v);
            std::copy(x0.begin(), x0.end(), x);
        }
        return true;
    }

    bool eval_f(Index, const Number* x, bool new_x, Number& f) override {
        evaluate(x, new_x);
        f = 0;
        for (const auto& r : stages_) f += r.cost;
        return true;
    }

    bool eval_grad_f(Index, const Number* x, bool new_x, Number* g) override {
        evaluate(x, new_x);
        // Each stage cost depends on its own entries alone, so the full gradient is the stage
        // gradients laid end to end, less the six fixed states.
        for (int k = 0; k < n_stages; ++k)
            for (int j = 0; j < stage_size(k); ++j) g[stage_offset(k) + j] = stages_[k].gradient[j];
        return true;
    }

    bool eval_g(Index, const Number* x, bool new_x, Index, Number* g) override {
        evaluate(x, new_x);
        for (int k = 0; k < n_stages; ++k) {
            if (k < n_dyn_stages) {
                // Stage k + 1 is at least 1, so this state is read from x and never from xinit.
                const auto next = stage_vector(prm_, x, k + 1);
                for (int i = 0; i < n_states; ++i) g[dyn_offset(k) + i] = stages_[k].phi[i] - next[first_state + i];
            }
            for (int i = 0; i < n_ineq_stage; ++i) g[n_dyn + ineq_offset(k) + i] = stages_[k].h[i];
        }
        return true;
    }

    bool eval_jac_g(Index, const Number* x, bool new_x, Index, Index, Index* irow, Index* jcol,
                    Number* values) override {
        // IPOPT calls this in two ways: with null values it wants the positions, later it wants
        // the numbers, in the same order.
        if (!values) {
            for (size_t q = 0; q < jac_.size(); ++q) {
                irow[q] = jac_[q].row;
                jcol[q] = jac_[q].col;
            }
            return true;
        }
        evaluate(x, new_x);
        for (size_t q = 0; q < jac_.size(); ++q) {
            const auto& e = jac_[q];
            const auto& r = stages_[e.stage];
            values[q] = e.source == 0 ? r.dyn_jac[e.dense] : e.source == 1 ? -1.0 : r.ineq_jac[e.dense];
        }
        return true;
    }

    // lambda follows the constraint order, 54 dynamics multipliers first and then 16 per stage.
    // Works from x directly, because differencing needs evaluations at shifted points; it neither
    // reads nor refreshes the cached stage results.
    bool eval_h(Index, const Number* x, bool, Number sigma, Index, const Number* lambda, bool,
                Index, Index* irow, Index* jcol, Number* values) override {
        if (!values) {
            for (size_t q = 0; q < hess_.size(); ++q) {
                irow[q] = stage_offset(hess_[q].stage) + hess_[q].row;
                jcol[q] = stage_offset(hess_[q].stage) + hess_[q].col;
            }
            return true;
        }
        size_t q = 0;
        for (int k = 0; k < n_stages; ++k) {
            const auto z = stage_vector(prm_, x, k);
            const double* p = stage_params(prm_, k);
            const double* ld = k < n_dyn_stages ? lambda + dyn_offset(k) : nullptr;
            const double* li = lambda + n_dyn + ineq_offset(k);
            // Columns not computed below stay zero; the structure never asks for them.
            std::array<std::array<double, n_var_stage>, n_var_stage> col{};
            const int n = stage_size(k);
            for (int j : diagonal_entries) col[j] = hessian_column(k, z.data(), p, sigma, ld, li, j);
            // Skips the state columns in stage 0, where only entry 10 of the block is a variable.
            for (int j : nonlinear_entries)
                if (j < n) col[j] = hessian_column(k, z.data(), p, sigma, ld, li, j);
            // q runs on across the stages and is never reset, so this works only because hess_ is
            // sorted by stage.
            for (; q < hess_.size() && hess_[q].stage == k; ++q) {
                const int r = hess_[q].row, c = hess_[q].col;
                // Differencing leaves the two mirrored entries slightly unequal, so their mean is
                // reported. On the diagonal both are the same number and the mean changes nothing.
                values[q] = 0.5 * (col[c][r] + col[r][c]);
            }
        }
        return true;
    }

    // The solution, iteration count and IPOPT's own measures leave the solve here. Without this
    // call the result keeps its defaults, a solution of zeros among them.
    void finalize_solution(Ipopt::SolverReturn, Index, const Number* x, const Number*, const Number*,
                           Index, const Number*, const Number*, Number, const Ipopt::IpoptData* data,
                           Ipopt::IpoptCalculatedQuantities* cq) override {
        out_.solution = stage_vectors_of(prm_, x);
        out_.iterations = data ? data->iter_count() : 0;
        if (cq) {
            out_.dual_infeasibility = cq->unscaled_curr_dual_infeasibility(Ipopt::NORM_MAX);
            out_.complementarity = cq->unscaled_curr_complementarity(0.0, Ipopt::NORM_MAX);
        }
    }

private:
    void evaluate(const Number* x, bool new_x) {
        // IPOPT passes new_x as false when x is unchanged, so the objective, gradient, constraints
        // and Jacobian at one point cost a single pass. The flag forces the first pass whatever
        // new_x says.
        if (evaluated_ && !new_x) return;
        for (int k = 0; k < n_stages; ++k) {
            const auto z = stage_vector(prm_, x, k);
            evaluate_stage(k, z.data(), stage_params(prm_, k), stages_[k]);
        }
        evaluated_ = true;
    }

    const solver_QUOLEX3_params& prm_;
    ipopt_result& out_;
    std::vector<jac_entry> jac_;
    std::vector<hess_entry> hess_;
    std::array<stage_eval_result, n_stages> stages_{};
    bool evaluated_ = false;
};

// One application per mode, set up once.
Ipopt::SmartPtr<Ipopt::IpoptApplication> application(ipopt_hessian mode, const ipopt_settings& s) {
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
    auto& o = *app->Options();
    // Silences IPOPT's log and, with the next option, its banner, which would otherwise break up
    // the printed table.
    o.SetIntegerValue("print_level", 0);
    o.SetStringValue("sb", "yes");
    o.SetStringValue("linear_solver", "mumps");
    // By default IPOPT widens the bounds slightly before solving. Zero keeps them exact, so its
    // answer is held to the same limits that constraint_violation measures.
    o.SetNumericValue("bound_relax_factor", 0.0);
    o.SetNumericValue("tol", s.tol);
    o.SetNumericValue("constr_viol_tol", s.constr_viol_tol);
    o.SetNumericValue("compl_inf_tol", s.compl_inf_tol);
    o.SetNumericValue("dual_inf_tol", s.dual_inf_tol);
    o.SetIntegerValue("max_iter", s.max_iter);
    o.SetNumericValue("bound_push", s.bound_push);
    o.SetNumericValue("bound_frac", s.bound_frac);
    // In limited-memory mode IPOPT builds its own approximation and does not need eval_h, which
    // saves the finite differences.
    o.SetStringValue("hessian_approximation",
                     mode == ipopt_hessian::exact ? "exact" : "limited-memory");
    app->Initialize();
    return app;
}

}  // namespace

// Builds a new application and problem for every call, so no state carries over between repeats.
ipopt_result ipopt_solve(const solver_QUOLEX3_params& params, ipopt_hessian mode,
                         const ipopt_settings& settings) {
    auto app = application(mode, settings);
    ipopt_result out;
    Ipopt::SmartPtr<Ipopt::TNLP> nlp = new stage_nlp(params, out);
    // The clock starts after the options and sparsity structures are ready, so the time covers the
    // optimisation and its callbacks but not the setup.
    const auto start = std::chrono::steady_clock::now();
    const Ipopt::ApplicationReturnStatus status = app->OptimizeTNLP(nlp);
    const auto stop = std::chrono::steady_clock::now();
    out.seconds = std::chrono::duration<double>(stop - start).count();
    out.status = static_cast<int>(status);
    out.converged = status == Ipopt::Solve_Succeeded || status == Ipopt::Solved_To_Acceptable_Level;
    // Recomputed from the stored solution rather than taken from IPOPT, whatever the status, so
    // failed runs get figures too.
    out.objective = objective_value(params, out.solution);
    out.max_violation = constraint_violation(params, out.solution);
    return out;
}

// Indices beyond the stage's size are false, which excludes stage 0's states: (12, 10) is true for
// stage 1 but false for stage 0. Two different slacks, such as (3, 2), never couple.
bool hessian_structural(int k, int row, int col) {
    if (row < 0 || col < 0 || row >= stage_size(k) || col >= stage_size(k)) return false;
    if (row == col && contains(diagonal_entries, row)) return true;
    return contains(nonlinear_entries, row) && contains(nonlinear_entries, col);
}

double constraint_violation(const solver_QUOLEX3_params& params, const stage_vectors& v) {
    // The detour through the variables discards any states stored in v for stage 0, so the check
    // always starts from xinit.
    const auto x = variables_of(v);
    double worst = 0;
    // Folds in the absolute value, so signed residuals and one-sided distances can use the same
    // helper.
    auto fold = [&](double e) { worst = std::max(worst, std::max(-e, e)); };
    for (int k = 0; k < n_stages; ++k) {
        const auto z = stage_vector(params, x.data(), k);
        stage_eval_result r;
        evaluate_stage(k, z.data(), stage_params(params, k), r);
        if (k < n_dyn_stages) {
            const auto next = stage_vector(params, x.data(), k + 1);
            for (int i = 0; i < n_states; ++i) fold(r.phi[i] - next[first_state + i]);
        }
        // Inside the limits both differences are at most 0 and nothing is added; a value of 1.2
        // against limits of 0 and 1 contributes 0.2.
        for (int i = 0; i < n_ineq_stage; ++i)
            fold(std::max(0.0, std::max(ineq_lb[i] - r.h[i], r.h[i] - ineq_ub[i])));
        // Stage 0 stops after 11 entries, so a given initial state outside the bounds does not
        // count as a violation.
        for (int j = 0; j < stage_size(k); ++j) {
            const double lo = stage_lb[j];
            const double hi = stage_ub[j];
            fold(std::max(0.0, std::max(lo - z[j], z[j] - hi)));
        }
    }
    return worst;
}

double objective_value(const solver_QUOLEX3_params& params, const stage_vectors& v) {
    const auto x = variables_of(v);
    double f = 0;
    for (int k = 0; k < n_stages; ++k) {
        const auto z = stage_vector(params, x.data(), k);
        // The same f goes to every stage and is not cleared in between, so the sum depends on the
        // callback adding to it. The null outputs avoid computing derivatives.
        solver_QUOLEX3_stage_eval(z.data(), nullptr, nullptr, stage_params(params, k), &f, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, k, 0, 0);
    }
    return f;
}

std::array<double, 17 * 17> stage_lagrangian_hessian(int k, const double* z, const double* p,
                                                     double sigma, const double* lambda_dyn,
                                                     const double* lambda_ineq) {
    std::array<std::array<double, n_var_stage>, n_var_stage> col;
    // Computes all 17 columns without consulting hessian_structural, including stage 0's fixed
    // states, so it also shows entries that the sparse structure treats as zero. This takes 34
    // gradient evaluations.
    for (int j = 0; j < n_var_stage; ++j) col[j] = hessian_column(k, z, p, sigma, lambda_dyn, lambda_ineq, j);
    std::array<double, n_var_stage * n_var_stage> h{};
    // Averages mirrored entries as eval_h does, so 2.0 and 2.2 both become 2.1 and the result is
    // exactly symmetric.
    for (int c = 0; c < n_var_stage; ++c)
        for (int r = 0; r < n_var_stage; ++r) h[n_var_stage * c + r] = 0.5 * (col[c][r] + col[r][c]);
    return h;
}

}  // namespace quolex3
