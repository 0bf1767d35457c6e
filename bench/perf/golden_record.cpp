// SPDX-License-Identifier: BSD-2-Clause
// Records the results of many solves and direct kernel calls as the hex bits
// of every double, for a bitwise comparison of two builds:
//   bench/perf/golden_compare.py exact old.txt new.txt
// which treats every NaN alike: a NaN's sign and payload carry no meaning,
// and builds that keep every other bit may differ in them (-O3 or a native
// build against -O2, where both operands of an operation are NaN).
// Solves: the scenario table, 300 random scenarios, closed loops, inputs
// with Inf, NaN and huge entries, and a stage callback that corrupts its
// outputs in several ways. Kernels: factorisations of random symmetric
// blocks (2x2 pivots, zero and special entries), their sweeps, the dense
// products, the BFGS update and whole Newton systems. Every field of the
// info record except the two times is written, and the exit flag.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fixtures/kkt_assembly.h"
#include "fixtures/scenarios.h"
#include "fixtures/stage_hook.h"
#include "solver/kkt.h"
#include "linalg/ldl.h"
#include "solver/iteration.h"

namespace sc = quolex3_scenarios;
using namespace quolex3;

// Shared by all the writers below; main opens it before the first record and closes it after the
// last.
static FILE* out;
// Copies the bits instead of printing a decimal value, so nothing is lost to rounding and 0.0 and
// -0.0 stay distinct. For example, 1.0 is written as 3ff0000000000000.
static void put(const char* tag, const double* v, int n) {
    std::fprintf(out, "%s", tag);
    for (int i = 0; i < n; ++i) {
        uint64_t b;
        std::memcpy(&b, &v[i], 8);
        std::fprintf(out, " %016" PRIx64, b);
    }
    std::fprintf(out, "\n");
}
static void puti(const char* tag, const int* v, int n) {
    std::fprintf(out, "%s", tag);
    for (int i = 0; i < n; ++i) std::fprintf(out, " %d", v[i]);
    std::fprintf(out, "\n");
}

static const double inf = std::numeric_limits<double>::infinity();
static const double qnan = std::numeric_limits<double>::quiet_NaN();

// ---- Solves ---------------------------------------------------------------
static int g_mode = 0;  // callback corruption
static int g_calls = 0;
// Runs as the hook of the stage callback and alters its outputs according to g_mode. The pointers
// are tested first, as an output may be absent, such as the dynamics of the last stage. Most modes
// strike once, at iteration 3 and stage 4, so the solver has made some progress before it meets
// the bad value. Matrices are stored by columns: 16 * 12 + 3 is row 3 of column 12.
static void corrupt(const stage_hook::call& c) {
    double* const grad = c.gradient;
    double* const dynj = c.dynamics_jacobian;
    double* const h = c.inequalities;
    double* const hj = c.inequalities_jacobian;
    const int32_t stage = c.stage, it = c.iteration;
    ++g_calls;
    const bool hit = it == 3 && stage == 4;
    switch (g_mode) {
        case 1: if (hit && hj) hj[16 * 12 + 3] = inf; break;
        case 2: if (hit && dynj) dynj[6 * 13 + 2] = -inf; break;
        case 3: if (hit && grad) grad[5] = inf; break;
        case 4: if (hj) for (int i = 0; i < 16 * 17; ++i) hj[i] *= 1e150; break;
        case 5: if (hit && hj) hj[16 * 2 + 7] = 1e300; break;
        // Not tied to one stage: all stages that deliver inequalities at iteration 2 are hit.
        case 6: if (it == 2 && h) h[9] = inf; break;
        case 7: if (dynj && stage == 0) dynj[6 * 3 + 1] = 0.0, dynj[6*8+1]=0.0; break;
        case 8: if (hit && dynj) dynj[6 * 13 + 2] = qnan; break;
        case 9: if (hj && stage == 6) for (int i = 0; i < 16 * 17; ++i) hj[i] = 0.0; break;
        // The factor it % 3 - 1 cycles through 0, 1 and -1 from iteration 1 on, so the gradient
        // entry is left alone, raised by 1e8, then lowered by 1e8. The entry differs from stage to
        // stage.
        case 10: if (grad && it >= 1) grad[stage % 17] += 1e8 * (it % 3 - 1); break;
        default: break;
    }
}

static int n_solves = 0;
// Solves once and writes the record. Mode 0 uses the plain callback; any other mode goes through
// the hook, which reads g_mode, so that is set before the solve. A caller that needs the result
// for a next step passes keep.
static void run(const char* tag, const solver_QUOLEX3_params& p, int mode = 0,
                solver_QUOLEX3_output* keep = nullptr) {
    solver_QUOLEX3_output o;
    solver_QUOLEX3_info info;
    // A fixed byte pattern makes fields the solver leaves unwritten, for instance after an early
    // exit, the same in each run. Without it, leftover stack contents would show up as
    // differences.
    std::memset(&o, 0x5a, sizeof o);
    std::memset(&info, 0x5a, sizeof info);
    g_mode = mode;
    const int flag = solver_QUOLEX3_solve(&p, &o, &info, nullptr,
                                          mode ? stage_hook::hooked<stage_hook::none, corrupt>
                                               : solver_QUOLEX3_stage_eval);
    ++n_solves;
    std::fprintf(out, "solve %d %s mode %d flag %d it %d it2opt %d\n", n_solves, tag, mode, flag,
                 info.it, info.it2opt);
    const double m[6] = {info.res_eq, info.res_ineq, info.rsnorm, info.rcompnorm, info.pobj, info.mu};
    put(" info", m, 6);
    // Ten stages of 17 values, stage after stage: entry j of stage k is at 17 * k + j.
    double all[170];
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 17; ++j) all[17 * k + j] = solver_QUOLEX3_output_stage_const(&o, k)[j];
    }
    put(" out", all, 170);
    if (keep) *keep = o;
}

// The order of the groups is part of the record, because solves are numbered as they run. Two
// builds can be compared only if both make the same sequence of calls.
static void solves() {
    for (std::size_t i = 0; i < sc::table_size; ++i) run(sc::table[i].name, sc::make_params(sc::table[i]));
    for (uint64_t seed = 1; seed <= 300; ++seed) run("random", sc::make_params(sc::random_scenario(seed)));
    for (std::size_t i = 0; i < sc::table_size; ++i) {
        solver_QUOLEX3_params p = sc::closed_loop_start(sc::table[i]);
        // Each step starts from the output of the one before, so a difference of a single bit can
        // spread to the rest of the 25 solves.
        for (int step = 0; step < 25; ++step) {
            solver_QUOLEX3_output o;
            run("closed_loop", p, 0, &o);
            p = sc::closed_loop_next(sc::table[i], p, o, step);
        }
    }
    // Pathological inputs.
    sc::rng r(77);
    // Twelve kinds over 120 rounds give ten cases of each, on the scenarios with seeds 1000 to
    // 1119.
    for (int c = 0; c < 120; ++c) {
        solver_QUOLEX3_params p = sc::make_params(sc::random_scenario(1000 + c));
        const int kind = c % 12;
        // Drawn for all kinds, even those that ignore it. The range fits x0; the shorter arrays
        // reduce it further, so 169 becomes entry 1 of xinit and entry 19 of all_parameters.
        const int idx = static_cast<int>(r.next() % 170);
        switch (kind) {
            case 0: p.x0[idx] = inf; break;
            case 1: p.x0[idx] = -inf; break;
            case 2: p.xinit[idx % 6] = inf; break;
            case 3: p.all_parameters[idx % 50] = inf; break;
            case 4: p.x0[idx] = 1e300; break;
            case 5: p.xinit[idx % 6] = 1e200; break;
            case 6: p.all_parameters[idx % 50] = -1e250; break;
            case 7: p.x0[idx] = qnan; break;
            case 8: p.xinit[idx % 6] = qnan; break;
            case 9: for (double& x : p.x0) x = 0.0; break;
            // Kinds 10 and 11 take further numbers from r, so reordering the kinds would move the
            // indices of later rounds.
            case 10: for (int i = 0; i < 6; ++i) p.xinit[i] *= r.uniform(-50.0, 50.0); break;
            case 11: for (double& x : p.all_parameters) x = r.uniform(-1e3, 1e3); break;
        }
        run("pathological", p);
    }
    // The same four scenarios are used for all ten modes, which makes the effects of the modes
    // comparable.
    for (int mode = 1; mode <= 10; ++mode) {
        for (int c = 0; c < 4; ++c) run("corrupt", sc::make_params(sc::random_scenario(5000 + c)), mode);
    }
}

// ---- Kernels ----------------------------------------------------------------
static sc::rng kr(12345);
// All kernel checks draw from this one stream. Adding, removing or reordering a draw changes the
// data of everything after it, and old records no longer match.
static double rnd() { return kr.uniform(-1.0, 1.0); }

// Fills the packed lower triangle that ldl_factor reads. Kind 0 leaves plain random values in [-1,
// 1]; the other kinds reshape them or replace entries afterwards.
template <int N>
static void fill_sym(int kind, double* lower) {
    // Symmetric matrix in factor layout.
    double A[N][N];
    // Draws the lower triangle and mirrors it, so the matrix is exactly symmetric. The later kinds
    // must keep it so, as just one triangle is written out.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= i; ++j) {
            double v = rnd();
            if (kind == 1 && i == j) v *= 1e-3;                 // 2x2 pivots
            if (kind == 2 && (kr.next() % 3 == 0)) v = 0.0;      // sparse
            if (kind == 3 && i == j) v = 0.0;                    // zero diagonal
            if (kind == 5 && i == j) v = 10.0 + v;               // diagonally dominant
            // Off the diagonal the factor is zero; on it the value is 1 + v, between 0 and 2.
            if (kind == 6) v = (i == j ? 1.0 : 0.0) * (1 + v);   // diagonal
            A[i][j] = A[j][i] = v;
        }
    if (kind == 4) {  // special values
        // The two indices may coincide, in which case the special value lands on the diagonal.
        const int i = static_cast<int>(kr.next() % N), j = static_cast<int>(kr.next() % N);
        const int w = static_cast<int>(kr.next() % 4);
        const double s = w == 0 ? inf : w == 1 ? -inf : w == 2 ? qnan : 1e300;
        A[i][j] = A[j][i] = s;
    }
    if (kind == 7) {  // rank deficient: a repeated column
        // The neighbour wraps round: for N = 6, i = 5 gives j = 0. Row j is copied first and
        // column j second, so that both match those of i and the four entries where the two cross
        // all equal A[i][i].
        const int i = static_cast<int>(kr.next() % N);
        const int j = (i + 1) % N;
        for (int c = 0; c < N; ++c) A[j][c] = A[i][c];
        for (int c = 0; c < N; ++c) A[c][j] = A[c][i];
        A[j][j] = A[i][i];
    }
    if (kind == 8) for (int i = 0; i < N; ++i) for (int j = 0; j < N; ++j) A[i][j] = 0.0;
    for (int j = 0; j < N; ++j)
        for (int i = j; i < N; ++i) lower[packed_index<N>::factor[i * N + j]] = A[i][j];
}

// Written for failed factorisations as well, so that the state they leave behind is compared too.
template <int N>
static void dump_block(const ldl_block<N>& f, bool ok) {
    std::fprintf(out, "block %d ok %d nblocks %d\n", N, ok ? 1 : 0, f.nblocks);
    put(" a", f.a.data(), packed_size(N));
    puti(" perm", f.perm.data(), N);
    puti(" bs", f.block_size.data(), f.nblocks);
    // Counts the doubles of d in use: one for a 1x1 block and four for a 2x2 block. Block sizes 1,
    // 2, 1 give 6. Entries past that count are not recorded.
    int nd = 0;
    for (int b = 0; b < f.nblocks; ++b) nd += f.block_size[b] == 1 ? 1 : 4;
    put(" d", f.d.data(), nd);
}

template <int N, int Q, int RS, int CS>
static void multi_check(const ldl_block<N>& f) {
    // B has 64 entries beyond N * Q, and the fill covers them too, so the whole array has defined
    // values. About a quarter are zero.
    double B[N * Q + 64], V[N * Q];
    for (double& x : B) x = (kr.next() % 4 == 0) ? 0.0 : rnd();
    ldl_forward_multi<N, Q, RS, CS>(f, B, V);
    put(" fm", V, N * Q);
}

template <int N, int Q>
static void shape_check(const ldl_block<N>& f) {
    double V[N * Q], M[N * Q], P[packed_size(Q)];
    for (double& x : V) x = (kr.next() % 5 == 0) ? 0.0 : rnd();
    // Solves in place: the V recorded next, and used by the calls after it, is the result and no
    // longer the random input.
    ldl_diag_solve_multi<N, Q>(f, V);
    put(" dsm", V, N * Q);
    ldl_diag_mul_neg<N, Q>(f, V, M);
    put(" dmn", M, N * Q);
    sym_product_upper<N, Q>(V, M, P);
    put(" spu", P, packed_size(Q));
    // The product again with its two factors exchanged, so both argument orders are recorded.
    sym_product_upper<N, Q>(M, V, P);
    put(" spu2", P, packed_size(Q));
}

// Takes one block through the chain: fill, factor in place, forward sweep, diagonal solve,
// backward sweep, then the products with several columns.
template <int N>
static void order_check(int kind) {
    ldl_block<N> f;
    fill_sym<N>(kind, f.a.data());
    const bool ok = ldl_factor(f);
    dump_block(f, ok);
    // A failed block has no usable factor for the sweeps. Leaving here also skips the draws below,
    // so if two builds disagree on ok, the random data of all later checks differ as well.
    if (!ok) return;
    double b[N], v[N], y[N], x[N];
    for (double& t : b) t = rnd();
    // A leading zero on the right-hand side, next to the zeros already in the matrix of this kind.
    if (kind == 2) b[0] = 0.0;
    ldl_forward<N>(f, b, v);
    put(" fw", v, N);
    ldl_diag_solve<N>(f, v, y);
    put(" ds", y, N);
    ldl_backward<N>(f, y, x);
    put(" bw", x, N);
    // Repeats the diagonal solve and backward sweep with input and output in the same array, which
    // covers aliased calls. It starts from the v of the forward sweep, which the first pass left
    // in place by writing to y and x.
    ldl_diag_solve<N>(f, v, v);
    ldl_backward<N>(f, v, v);
    put(" bw2", v, N);
    // Chooses the block shapes at compile time, so just those for this N are instantiated. The
    // last branch is written for N = 6 and would not fit another size.
    if constexpr (N == 11) {
        multi_check<11, 6, 1, 11>(f); multi_check<11, 6, 6, 1>(f); shape_check<11, 6>(f);
    } else if constexpr (N == 17) {
        multi_check<17, 6, 1, 17>(f); multi_check<17, 6, 6, 1>(f); shape_check<17, 6>(f);
    } else {
        multi_check<6, 17, 1, 6>(f); multi_check<6, 6, 1, 6>(f);
        shape_check<6, 17>(f); shape_check<6, 6>(f);
    }
}

// Checks the weighted product for Q columns, then the repacking of an upper triangle into a lower
// one. J is always allocated and filled for the full stage width.
template <int Q>
static void jtwj_check(int kind) {
    double J[n_ineq_stage * n_var_stage], w[n_ineq_stage], P[packed_size(n_var_stage)];
    for (double& x : J) x = (kr.next() % 3 == 0) ? rnd() : 0.0;
    for (double& x : w) x = kr.uniform(0.0, 10.0);
    // The index stays within the first Q columns, so the special value falls in the part of J that
    // the product covers.
    if (kind == 1) J[kr.next() % (n_ineq_stage * Q)] = inf;
    if (kind == 2) w[kr.next() % n_ineq_stage] = inf;
    if (kind == 3) J[kr.next() % (n_ineq_stage * Q)] = qnan;
    if (kind == 4) J[kr.next() % (n_ineq_stage * Q)] = -0.0;
    if (kind == 5) J[kr.next() % (n_ineq_stage * Q)] = 1e300;
    if (kind == 6) w[kr.next() % n_ineq_stage] = -0.0;
    jtwj_upper<n_ineq_stage, Q>(J, w, P);
    put("jtwj", P, packed_size(Q));
    double up[packed_size(Q)], lo[packed_size(Q)];
    for (double& x : up) x = rnd();
    packed_upper_to_lower<Q>(up, lo);
    put("u2l", lo, packed_size(Q));
}

// The diagonal of B is between 4 and 6, well above the other entries, and g stays close to e, so
// their inner product is normally positive. Kind 1 reverses g, which makes it negative, minus the
// squared length of e, and starts from a skip count of 2. The count is printed after the update.
template <int N>
static void bfgs_check(int kind) {
    packed_block B;
    for (double& x : B) x = rnd();
    for (int i = 0; i < N; ++i) B[assembly_index(i, i)] = 5.0 + rnd();
    double e[N], g[N];
    for (int i = 0; i < N; ++i) { e[i] = rnd(); g[i] = e[i] + 0.3 * rnd(); }
    if (kind == 1) for (int i = 0; i < N; ++i) g[i] = -e[i];
    if (kind == 2) e[3] = inf;
    if (kind == 3) g[2] = 1e300;
    int32_t skip = kind == 1 ? 2 : 0;
    bfgs_stage<N>(B, skip, e, g);
    std::fprintf(out, "bfgs %d skip %d\n", N, skip);
    put(" B", B.data(), packed_size(N));
}

static kkt_system kk;
// Builds a whole random Newton system, then factors and solves it twice: with the full assembly,
// and with the estimate assembly. Kind 0 is the regular case.
static void kkt_check(int kind) {
    std::array<packed_block, n_stages> B;
    std::array<double, n_var> sz, g, dz;
    std::array<double, n_ineq> ss;
    std::array<ineq_jacobian, n_stages> G;
    std::array<dyn_jacobian, n_dyn_stages> C;
    std::array<double, n_dyn> c, dnu;
    for (auto& b : B) {
        for (double& x : b) x = 0.1 * rnd();
        // Gives a diagonal between 1 and 3, or for kind 1 one scattered around zero, which makes
        // the blocks indefinite.
        for (int i = 0; i < n_var_stage; ++i) b[assembly_index(i, i)] = (kind == 1 ? 1e-6 : 2.0) + rnd();
    }
    for (double& x : sz) x = kr.uniform(0.0, kind == 2 ? 1e8 : 10.0);
    for (double& x : ss) x = kr.uniform(0.0, 10.0);
    for (auto& m : G) for (double& x : m) x = (kr.next() % 4 == 0) ? rnd() : 0.0;
    for (auto& m : C) for (double& x : m) x = (kr.next() % 3 == 0) ? rnd() : 0.0;
    // Overwrites the state columns' diagonal with ones, so it must follow the random fill.
    for (int k = 0; k < n_dyn_stages; ++k) for (int i = 0; i < n_states; ++i) C[k][n_states * (first_state + i) + i] = 1.0;
    // Clears the columns of stage 0 from n_free_stage0 on, as that stage has fewer free variables.
    // This has to come after the fills above, which write the full width; the next loop does the
    // same for G.
    for (int i = n_states * n_free_stage0; i < n_states * n_var_stage; ++i) C[0][i] = 0.0;
    for (int i = n_ineq_stage * n_free_stage0; i < n_ineq_stage * n_var_stage; ++i) G[0][i] = 0.0;
    for (double& x : g) x = rnd();
    for (double& x : c) x = rnd();
    // Kinds 3 to 6 each spoil one entry of a different input. They come last so that no fill
    // overwrites them.
    if (kind == 3) G[5][40] = inf;
    if (kind == 4) C[3][7] = 1e300;
    if (kind == 5) ss[17] = inf;
    if (kind == 6) B[4][10] = qnan;
    testing::kkt_assemble(kk, B, sz, ss, G);
    // The working blocks B_k + diag(Sigma_z,k) that kkt_factor reads where B
    // and Sigma_z are (stage 0: its leading 66 entries, the rest zero).
    for (int k = 0; k < n_stages; ++k) {
        // Starts at zero, so for stage 0 the entries beyond its smaller block are zero in the
        // record and the line length is the same for all stages.
        packed_block work{};
        const int n = stage_size(k);
        for (int i = 0; i < packed_size(n); ++i) work[i] = B[k][i];
        for (int i = 0; i < n; ++i) {
            work[assembly_index(i, i)] = B[k][assembly_index(i, i)] + sz[stage_offset(k) + i];
        }
        put("work", work.data(), packed_size(n_var_stage));
    }
    for (auto& b : kk.gterm) put("gterm", b.data(), packed_size(n_var_stage));
    // A failure ends the check after its status line. All random draws are already done by then,
    // so later checks keep their data, unlike in order_check.
    const bool ok = kkt_factor(kk, C, 1e-6, 1e-7);
    std::fprintf(out, "kkt ok %d\n", ok ? 1 : 0);
    if (!ok) return;
    kkt_forward(kk, g, c);
    kkt_backward(kk, dz, dnu);
    put("dz", dz.data(), n_var);
    put("dnu", dnu.data(), n_dyn);
    // Reassembles in the same workspace from G alone, then factors with other regularisation
    // values; the right-hand sides g and c are reused.
    testing::kkt_assemble_estimate(kk, G);
    const bool ok2 = kkt_factor(kk, C, 1.5e-5, 1.5e-5);
    std::fprintf(out, "kkt est ok %d\n", ok2 ? 1 : 0);
    if (!ok2) return;
    kkt_forward(kk, g, c);
    kkt_backward(kk, dz, dnu);
    put("dz", dz.data(), n_var);
    put("dnu", dnu.data(), n_dyn);
}

// Sixty rounds with fresh random data: 27 block factorisations and 7 Newton systems per round, or
// 1620 and 420 in all.
static void kernels() {
    for (int rep = 0; rep < 60; ++rep) {
        for (int kind = 0; kind < 9; ++kind) {
            order_check<6>(kind);
            order_check<11>(kind);
            order_check<17>(kind);
        }
        for (int kind = 0; kind < 7; ++kind) { jtwj_check<11>(kind); jtwj_check<17>(kind); }
        for (int kind = 0; kind < 4; ++kind) { bfgs_check<11>(kind); bfgs_check<17>(kind); }
        for (int kind = 0; kind < 7; ++kind) kkt_check(kind);
    }
}

int main(int argc, char** argv) {
    out = std::fopen(argc > 1 ? argv[1] : "golden.txt", "w");
    // The solves do not draw from kr, so the kernel data do not depend on them.
    solves();
    kernels();
    std::fclose(out);
    // The count is 460 plus 26 times the table size: the table once and 25 closed-loop steps per
    // entry, 300 random, 120 pathological and 40 corrupted solves.
    std::printf("%d solves\n", n_solves);
    return 0;
}
