// SPDX-License-Identifier: BSD-2-Clause
// Writes the C results that the Python tests compare against, as JSON with
// every double as a C99 hexadecimal literal (exact; Python reads it with
// float.fromhex):
//   "scenarios": per driving scenario its input record and the exit flag,
//       solution and info fields (all but the two times) of a direct
//       solver_QUOLEX3_solve from zero-filled records;
//   "stages": the stage callback's outputs for every stage of every
//       scenario's guess (Jacobians column-major, as the callback writes).
#include <cstdio>

#include "solver_QUOLEX3.h"
#include "fixtures/scenarios.h"

namespace {

void write_array(std::FILE* f, const char* name, const double* v, int n) {
    std::fprintf(f, "\"%s\": [", name);
    for (int i = 0; i < n; ++i) std::fprintf(f, "%s\"%a\"", i ? ", " : "", v[i]);
    std::fprintf(f, "]");
}

void write_scenario(std::FILE* f, const quolex3_scenarios::scenario& sc) {
    const solver_QUOLEX3_params p = quolex3_scenarios::make_params(sc);
    solver_QUOLEX3_output out{};
    solver_QUOLEX3_info info{};
    const int flag = solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
    std::fprintf(f, "{\"name\": \"%s\", ", sc.name);
    write_array(f, "x0", p.x0, SOLVER_QUOLEX3_X0_SIZE);
    std::fprintf(f, ", ");
    write_array(f, "xinit", p.xinit, SOLVER_QUOLEX3_N_STATES);
    std::fprintf(f, ", ");
    write_array(f, "all_parameters", p.all_parameters, SOLVER_QUOLEX3_N_PARAMETERS);
    std::fprintf(f, ", \"exitflag\": %d, ", flag);
    write_array(f, "solution", out.x01, SOLVER_QUOLEX3_X0_SIZE);
    std::fprintf(f, ", \"info\": {\"it\": %d, \"it2opt\": %d, \"res_eq\": \"%a\", "
                 "\"res_ineq\": \"%a\", \"rsnorm\": \"%a\", \"rcompnorm\": \"%a\", "
                 "\"pobj\": \"%a\", \"mu\": \"%a\"}}",
                 info.it, info.it2opt, info.res_eq, info.res_ineq, info.rsnorm, info.rcompnorm,
                 info.pobj, info.mu);
}

// Every stage of the scenario's guess, through the callback with all outputs.
void write_stages(std::FILE* f, const quolex3_scenarios::scenario& sc, bool& first) {
    const solver_QUOLEX3_params p = quolex3_scenarios::make_params(sc);
    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k) {
        const double* z = p.x0 + SOLVER_QUOLEX3_STAGE_SIZE * k;
        const double* pk = p.all_parameters + SOLVER_QUOLEX3_N_PARAMS_STAGE * k;
        double cost = 0, gradient[17] = {}, dyn[6] = {}, dyn_jac[6 * 17] = {};
        double ineq[16] = {}, ineq_jac[16 * 17] = {};
        const bool has_dyn = k < SOLVER_QUOLEX3_N_STAGES - 1;
        solver_QUOLEX3_stage_eval(z, nullptr, nullptr, pk, &cost, gradient, has_dyn ? dyn : nullptr,
                                  has_dyn ? dyn_jac : nullptr, ineq, ineq_jac, nullptr, k, 0, 0);
        std::fprintf(f, "%s{\"k\": %d, ", first ? "" : ",\n", k);
        first = false;
        write_array(f, "z", z, 17);
        std::fprintf(f, ", ");
        write_array(f, "p", pk, 5);
        std::fprintf(f, ", ");
        write_array(f, "cost", &cost, 1);
        std::fprintf(f, ", ");
        write_array(f, "gradient", gradient, 17);
        std::fprintf(f, ", ");
        write_array(f, "dynamics", dyn, has_dyn ? 6 : 0);
        std::fprintf(f, ", ");
        write_array(f, "dynamics_jacobian", dyn_jac, has_dyn ? 6 * 17 : 0);
        std::fprintf(f, ", ");
        write_array(f, "inequalities", ineq, 16);
        std::fprintf(f, ", ");
        write_array(f, "inequalities_jacobian", ineq_jac, 16 * 17);
        std::fprintf(f, "}");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "{\"scenarios\": [\n");
    for (std::size_t i = 0; i < quolex3_scenarios::table_size; ++i) {
        if (i) std::fprintf(f, ",\n");
        write_scenario(f, quolex3_scenarios::table[i]);
    }
    std::fprintf(f, "],\n\"stages\": [\n");
    bool first = true;
    for (const auto& sc : quolex3_scenarios::table) write_stages(f, sc, first);
    std::fprintf(f, "]}\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
