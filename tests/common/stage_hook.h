// Stage callbacks that watch or alter the model's evaluation, for tests, fuzz
// targets and benchmarks: the fourteen arguments of one call as one record,
// and a callback that runs a hook before and after the model's own.
//
//   void corrupt(const stage_hook::call& c) { if (c.gradient) c.gradient[5] = inf; }
//   solver_QUOLEX3_solve(&p, &out, &info, nullptr, stage_hook::hooked<stage_hook::none, corrupt>);
#pragma once

#include <cstdint>

#include "solver_QUOLEX3.h"

namespace stage_hook {

// The arguments of one stage callback, by name. The outputs may be null.
struct call {
    const double* z;
    const double* spare_a;
    const double* spare_b;
    const double* p;
    double* objective;
    double* gradient;
    double* dynamics;
    double* dynamics_jacobian;
    double* inequalities;
    double* inequalities_jacobian;
    double* hessian;
    int32_t stage;
    int32_t iteration;
    int32_t spare;
};

using hook = void (*)(const call&);

inline void none(const call&) {}

// before(c), the model's solver_QUOLEX3_stage_eval with the same arguments,
// then after(c): after sees, and may change, what the model wrote.
template <hook before, hook after = none>
void hooked(const double* z, const double* spare_a, const double* spare_b, const double* p,
            double* objective, double* gradient, double* dynamics, double* dynamics_jacobian,
            double* inequalities, double* inequalities_jacobian, double* hessian, int32_t stage,
            int32_t iteration, int32_t spare) {
    const call c{z,       spare_a,      spare_b,      p,
                 objective, gradient,  dynamics,     dynamics_jacobian,
                 inequalities, inequalities_jacobian, hessian, stage, iteration, spare};
    before(c);
    solver_QUOLEX3_stage_eval(z, spare_a, spare_b, p, objective, gradient, dynamics,
                              dynamics_jacobian, inequalities, inequalities_jacobian, hessian,
                              stage, iteration, spare);
    after(c);
}

}  // namespace stage_hook
