#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Benchmark (not a test): quolex3 against CasADi's solvers on the same
problem, in one run.

  ours          quolex3 Solver.solve
  ipopt         nlpsol "ipopt" on quolex3.casadi.nlp(): the exact Hessian
                of the Lagrangian (CasADi's derivatives), MUMPS, tol 1e-8,
                bound_relax_factor 0
  ipopt-lbfgs   the same with hessian_approximation limited-memory
  fatrop        nlpsol "fatrop" with structure detection on the same stage
                functions; FATROP takes the variables as [x_k, u_k] per
                stage (x_0 fixed by an equality), tol 1e-8

The cases: the scenario table (the reference record that
quolex3_python_reference writes) and every STRIDE-th solve of the
warm-started sine-with-dwell closed loop at 80 km/h (examples/closed_loop.py),
each solver from the same initial guess. Times are the wall time of the
Python call (the median over the repeats), so every solver pays its call
overhead. Agreement: the largest difference of the inputs z[8:11] and of the
states z[11:17] from ours, and the difference of the objectives (ours stops
with the soft-constraint slacks a barrier gap, about 1e-5, above their lower
bounds; the others drive them closer, so their objective is a little lower).

    python3 -m venv --system-site-packages venv && venv/bin/pip install casadi
    PYTHONPATH=build/release/python venv/bin/python bench/casadi/bench_casadi.py \\
        --reference build/release/tests/python/reference.json
"""
import argparse
import json
import os
import statistics
import sys
import time

import casadi as ca
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples"))
import closed_loop as cl  # noqa: E402
import quolex3  # noqa: E402
import quolex3.casadi as qc  # noqa: E402

TOL = 1e-8
AGREE = (1e-7, 1e-6)  # the agreement classes of the table


# ---- Cases ------------------------------------------------------------------------
def scenario_cases(path):
    with open(path) as f:
        ref = json.load(f)
    hexa = lambda v: np.array([float.fromhex(x) for x in v])  # noqa: E731
    return [(sc["name"], hexa(sc["x0"]), hexa(sc["xinit"]), hexa(sc["all_parameters"]))
            for sc in ref["scenarios"]]


class _Recorder:
    """A Solver that keeps the arguments of every solve of the closed loop."""

    def __init__(self):
        self.solver = quolex3.Solver()
        self.problems = []

    def solve(self, *args):
        self.problems.append([np.array(a, dtype=np.float64).reshape(-1) for a in args[:3]])
        return self.solver.solve(*args)


def closed_loop_cases(stride):
    rec = _Recorder()
    controller = cl.Controller(solver=rec)
    s = cl.SimulationSettings(driver=cl.DriverSettings(set_speed=80 / 3.6), duration=6.0)
    x = cl.rolling_state(s.driver.set_speed)
    for i in range(int(round(s.duration / cl.SAMPLE_TIME))):
        request = cl.driver_at(s.driver, i * cl.SAMPLE_TIME, x[4])
        step = controller.step(x, request)
        x = cl.plant_sample(x, step.applied, cl.stage_parameters(request, s.mpc)[:5], s.substeps)
    return [("closed_loop_%03d" % i, *rec.problems[i]) for i in range(0, len(rec.problems), stride)]


# ---- Solvers: each returns the stage vectors (10, 17), the objective,
# ---- the iterations, whether it converged, and the median wall time.
def _timed(call, repeats):
    times, out = [], None
    for _ in range(repeats):
        t0 = time.perf_counter()
        out = call()
        times.append(time.perf_counter() - t0)
    return out, statistics.median(times)


def ours(repeats):
    solver = quolex3.Solver()

    def solve(x0, xinit, p):
        r, t = _timed(lambda: solver.solve(x0, xinit, p), repeats)
        return r.solution, r.info.pobj, r.info.it, r.exitflag == quolex3.ExitFlag.OPTIMAL, t
    return solve


_IPOPT = {"print_time": False, "ipopt.print_level": 0, "ipopt.sb": "yes", "ipopt.tol": TOL,
          "ipopt.bound_relax_factor": 0.0, "ipopt.linear_solver": "mumps"}


def ipopt(repeats, limited_memory):
    opts = dict(_IPOPT)
    if limited_memory:
        opts["ipopt.hessian_approximation"] = "limited-memory"
    S = ca.nlpsol("ipopt", "ipopt", qc.nlp(), opts)
    b = qc.bounds()

    def solve(x0, xinit, p):
        pp = quolex3.nlp_p(xinit, p)
        r, t = _timed(lambda: S(x0=quolex3.nlp_x(x0), p=pp, **b), repeats)
        st = S.stats()
        return quolex3.nlp_stages(np.array(r["x"]), pp), float(r["f"]), st["iter_count"], st["success"], t
    return solve


def fatrop(repeats):
    """The stage functions in FATROP's order: per stage k the states x_k (6)
    then the other entries u_k (11); g per stage: x_0 - xinit (k = 0), the
    gap x_{k+1} - dynamics(z_k) (k < 9), the inequalities."""
    n_u = quolex3.STAGE_SIZE - quolex3.N_STATES
    P = ca.SX.sym("p", quolex3.N_NLP_PARAMETERS)
    X = [ca.SX.sym("x%d" % k, quolex3.N_STATES) for k in range(quolex3.N_STAGES)]
    U = [ca.SX.sym("u%d" % k, n_u) for k in range(quolex3.N_STAGES)]
    v, g, equality, lbg, ubg, lbx, ubx, f = [], [], [], [], [], [], [], 0
    for k in range(quolex3.N_STAGES):
        z, pk = ca.vertcat(U[k], X[k]), P[6 + 5 * k:11 + 5 * k]
        v += [X[k], U[k]]
        if k == 0:
            g.append(X[0] - P[0:6])
            lbx.append(np.full(6, -np.inf)), ubx.append(np.full(6, np.inf))
        else:
            lbx.append(quolex3.STAGE_LOWER[n_u:]), ubx.append(quolex3.STAGE_UPPER[n_u:])
        lbx.append(quolex3.STAGE_LOWER[:n_u]), ubx.append(quolex3.STAGE_UPPER[:n_u])
        if k < quolex3.N_STAGES - 1:
            g.append(X[k + 1] - qc.stage_dynamics(z, pk))
        g.append(qc.stage_inequalities(z, pk))
        f = f + qc.stage_cost(z, pk)
        equalities = 6 * ((k == 0) + (k < quolex3.N_STAGES - 1))
        equality += [True] * equalities + [False] * 16
        lbg.append(np.zeros(equalities)), ubg.append(np.zeros(equalities))
        lbg.append(quolex3.INEQ_LOWER), ubg.append(quolex3.INEQ_UPPER)
    S = ca.nlpsol("fatrop", "fatrop", {"x": ca.vertcat(*v), "p": P, "f": f, "g": ca.vertcat(*g)},
                  {"print_time": False, "structure_detection": "auto", "equality": equality,
                   "fatrop.print_level": 0, "fatrop.tol": TOL})
    b = {"lbx": np.concatenate(lbx), "ubx": np.concatenate(ubx),
         "lbg": np.concatenate(lbg), "ubg": np.concatenate(ubg)}

    def solve(x0, xinit, p):
        z = x0.reshape(quolex3.N_STAGES, quolex3.STAGE_SIZE).copy()
        z[0, n_u:] = xinit
        v0 = np.concatenate([np.r_[zk[n_u:], zk[:n_u]] for zk in z])
        r, t = _timed(lambda: S(x0=v0, p=quolex3.nlp_p(xinit, p), **b), repeats)
        st = S.stats()
        w = np.array(r["x"]).reshape(quolex3.N_STAGES, quolex3.STAGE_SIZE)
        return np.c_[w[:, 6:], w[:, :6]], float(r["f"]), st["iter_count"], st["success"], t
    return solve


# ---- The run ----------------------------------------------------------------------
def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--reference", required=True, help="reference.json of quolex3_python_reference")
    ap.add_argument("--stride", type=int, default=2, help="every STRIDE-th closed-loop solve (default 2 of 300)")
    ap.add_argument("--repeats", type=int, default=21, help="solves per case for ours (median)")
    ap.add_argument("--peer-repeats", type=int, default=3, help="solves per case for CasADi's solvers (median)")
    ap.add_argument("--cases", action="store_true", help="print every case")
    a = ap.parse_args()

    scenarios, warm_starts = scenario_cases(a.reference), closed_loop_cases(a.stride)
    cases = scenarios + warm_starts
    solvers = {"ours": ours(a.repeats), "ipopt": ipopt(a.peer_repeats, False),
               "ipopt-lbfgs": ipopt(a.peer_repeats, True), "fatrop": fatrop(a.peer_repeats)}
    results = {name: [] for name in solvers}
    for name, x0, xinit, p in cases:
        base = None
        for s, solve in solvers.items():
            z, f, it, ok, t = solve(x0, xinit, p)
            if base is None:
                base = (z, f, t)
            du = np.max(np.abs(z[:, 8:11] - base[0][:, 8:11]))
            dx = np.max(np.abs(z[1:, 11:] - base[0][1:, 11:]))
            results[s].append({"case": name, "ok": ok, "it": it, "t": t, "ratio": t / base[2],
                               "du": du, "dx": dx, "df": f - base[1]})
            if a.cases:
                print("%-16s %-12s %-5s it %4d %8.3f ms  ratio %7.1f  du %.1e dx %.1e df %+.1e"
                      % (name, s, ok, it, 1e3 * t, t / base[2], du, dx, f - base[1]))

    print("CasADi %s (PyPI wheel; IPOPT with MUMPS, FATROP), quolex3 %s, Python %s; %d cases "
          "(%d scenarios, %d closed-loop warm starts)"
          % (ca.__version__, quolex3.__version__, sys.version.split()[0], len(cases),
             len(scenarios), len(warm_starts)))
    print()
    print("| solver | converged | iterations (median, range) | time per solve (median) | time / ours "
          "(median, range) | inputs and states within 1e-7 / 1e-6 of ours | largest difference: inputs, "
          "states | objective minus ours (median, range) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for s, rows in results.items():
        its = [r["it"] for r in rows]
        ratios = [r["ratio"] for r in rows]
        worst = [max(r["du"], r["dx"]) for r in rows]
        print("| %s | %d of %d | %d (%d–%d) | %.2f ms | %s | %s | %s | %s |" % (
            s, sum(r["ok"] for r in rows), len(rows), statistics.median(its), min(its), max(its),
            1e3 * statistics.median(r["t"] for r in rows),
            "1" if s == "ours" else "%.1f× (%.1f–%.1f)" % (statistics.median(ratios), min(ratios), max(ratios)),
            "—" if s == "ours" else "%d / %d" % (sum(w <= AGREE[0] for w in worst), sum(w <= AGREE[1] for w in worst)),
            "—" if s == "ours" else "%.1e, %.1e" % (max(r["du"] for r in rows), max(r["dx"] for r in rows)),
            "—" if s == "ours" else "%.1e (%.1e … %.1e)" % (statistics.median(r["df"] for r in rows),
                                                         min(r["df"] for r in rows), max(r["df"] for r in rows))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
