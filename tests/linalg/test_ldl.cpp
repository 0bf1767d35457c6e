// SPDX-License-Identifier: BSD-2-Clause
// Dense block kernels: factorisation P A P^T = L D L^T with rook pivoting,
// the solves with its factors, the products and the packed layouts.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "linalg/ldl.h"
#include "platform/portable.h"

namespace quolex3 {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum class kind { positive_definite, negative_definite, indefinite };

MatrixXd random_symmetric(int n, kind kd, std::mt19937& gen) {
    std::normal_distribution<double> normal(0.0, 1.0);
    MatrixXd A(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) A(i, j) = normal(gen);
    if (kd == kind::indefinite) {
        // Small diagonal against unit couplings: 2x2 pivots and interchanges.
        MatrixXd S = (A + A.transpose()) / 2.0;
        for (int i = 0; i < n; ++i) S(i, i) *= 1e-3;
        return S;
    }
    MatrixXd S = A.transpose() * A / n + 0.1 * MatrixXd::Identity(n, n);
    return kd == kind::positive_definite ? S : MatrixXd(-S);
}

// Loads a dense symmetric matrix through the assembly layout.
template <int N>
ldl_block<N> load(const MatrixXd& A) {
    std::array<double, packed_size(N)> upper;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i <= j; ++i) upper[assembly_index(i, j)] = A(i, j);
    ldl_block<N> f{};
    packed_upper_to_lower<N>(upper.data(), f.a.data());
    return f;
}

template <int N>
double lower_entry(const ldl_block<N>& f, int i, int j) {
    return f.a[packed_index<N>::factor[i * N + j]];
}

// L (unit lower, nothing inside a 2x2 block), D (block diagonal) and P A P^T.
template <int N>
struct factors {
    MatrixXd L = MatrixXd::Identity(N, N);
    MatrixXd D = MatrixXd::Zero(N, N);
    int two_by_two = 0;
};

template <int N>
factors<N> unpack(const ldl_block<N>& f) {
    factors<N> r;
    int t = 0;
    int q = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        const int s = f.block_size[b];
        for (int c = t; c < t + s; ++c)
            for (int i = t + s; i < N; ++i) r.L(i, c) = lower_entry(f, i, c);
        if (s == 1) {
            r.D(t, t) = f.d[q];
            EXPECT_EQ(f.d[q], lower_entry(f, t, t));
            q += 1;
        } else {
            r.D(t, t) = f.d[q];
            r.D(t + 1, t) = r.D(t, t + 1) = f.d[q + 1];
            r.D(t + 1, t + 1) = f.d[q + 2];
            EXPECT_EQ(f.d[q + 1], lower_entry(f, t + 1, t));
            EXPECT_EQ(f.d[q + 3], f.d[q + 2] * f.d[q] - f.d[q + 1] * f.d[q + 1]);
            ++r.two_by_two;
            q += 4;
        }
        t += s;
    }
    EXPECT_EQ(t, N);
    return r;
}

template <int N>
MatrixXd permuted(const ldl_block<N>& f, const MatrixXd& A) {
    MatrixXd PA(N, N);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) PA(i, j) = A(f.perm[i], f.perm[j]);
    return PA;
}

template <int N>
VectorXd solve(const ldl_block<N>& f, const VectorXd& b) {
    std::array<double, N> v, y;
    VectorXd x(N);
    ldl_forward<N>(f, b.data(), v.data());
    ldl_diag_solve<N>(f, v.data(), y.data());
    ldl_backward<N>(f, y.data(), x.data());
    return x;
}

struct random_stats {
    int two_by_two = 0;
    int interchanged = 0;
};

// Factors one random matrix and checks the factors and a solve.
template <int N>
void check_random(kind kd, unsigned seed, random_stats& stats) {
    SCOPED_TRACE(::testing::Message() << "order " << N << " kind " << int(kd) << " seed " << seed);
    std::mt19937 gen(seed);
    const MatrixXd A = random_symmetric(N, kd, gen);
    ldl_block<N> f = load<N>(A);
    ASSERT_TRUE(ldl_factor(f));

    std::array<bool, N> seen{};
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(f.perm[i] >= 0 && f.perm[i] < N && !seen[f.perm[i]]);
        seen[f.perm[i]] = true;
        if (f.perm[i] != i) ++stats.interchanged;
    }
    const factors<N> r = unpack(f);
    stats.two_by_two += r.two_by_two;
    if (kd != kind::indefinite) {
        EXPECT_EQ(f.nblocks, N);  // definite: 1x1 pivots only
        for (int b = 0; b < N; ++b) EXPECT_EQ(f.d[b] > 0.0, kd == kind::positive_definite);
    }
    // Bounded pivoting keeps every multiplier of L below 1 / (1 - alpha).
    EXPECT_LE(r.L.cwiseAbs().maxCoeff(), 1.0 / (1.0 - ldl_alpha) + 1e-12);

    const double scale = A.cwiseAbs().maxCoeff();
    const MatrixXd E = permuted(f, A) - r.L * r.D * r.L.transpose();
    EXPECT_LE(E.cwiseAbs().maxCoeff(), 8 * N * eps * scale);

    std::normal_distribution<double> normal(0.0, 1.0);
    VectorXd b(N);
    for (int i = 0; i < N; ++i) b(i) = normal(gen);
    const VectorXd x = solve(f, b);
    const double res = (A * x - b).lpNorm<Eigen::Infinity>();
    const double den = A.lpNorm<Eigen::Infinity>() * x.lpNorm<Eigen::Infinity>();
    EXPECT_LE(res / den, 8 * N * eps);
}

template <int N>
random_stats check_all_kinds() {
    random_stats stats;
    for (kind kd : {kind::positive_definite, kind::negative_definite, kind::indefinite})
        for (unsigned seed = 1; seed <= 20; ++seed) check_random<N>(kd, seed, stats);
    return stats;
}

TEST(LdlFactor, RandomMatricesOfEachOrderFactorAndSolve) {
    for (const random_stats s : {check_all_kinds<6>(), check_all_kinds<11>(), check_all_kinds<17>()}) {
        // The indefinite cases do exercise 2x2 pivots and interchanges.
        EXPECT_GT(s.two_by_two, 0);
        EXPECT_GT(s.interchanged, 0);
    }
}

MatrixXd order6_with_corner(double a00, double a01, double a11) {
    MatrixXd A = MatrixXd::Zero(6, 6);
    A(0, 0) = a00;
    A(0, 1) = A(1, 0) = a01;
    A(1, 1) = a11;
    for (int i = 2; i < 6; ++i) A(i, i) = 1.0 + i;
    return A;
}

TEST(LdlFactor, DiagonalMatrixNeedsNoInterchangeAndSolvesByDivision) {
    MatrixXd A = MatrixXd::Zero(6, 6);
    const std::array<double, 6> diag = {3.0, 0.5, 7.0, 2.0, 11.0, 0.25};
    for (int i = 0; i < 6; ++i) A(i, i) = diag[i];
    ldl_block<6> f = load<6>(A);
    ASSERT_TRUE(ldl_factor(f));
    ASSERT_EQ(f.nblocks, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.perm[i], i);
        EXPECT_EQ(f.block_size[i], 1);
        EXPECT_EQ(f.d[i], diag[i]);
        for (int j = 0; j < i; ++j) EXPECT_EQ(lower_entry(f, i, j), 0.0);
    }
    VectorXd b(6);
    b << 1.0, -2.0, 3.5, 0.125, -9.0, 4.0;
    const VectorXd x = solve(f, b);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(x(i), b(i) / diag[i]);
}

TEST(LdlFactor, RookSearchSettlesOnLargeDiagonal) {
    const MatrixXd A = order6_with_corner(1e-2, 0.5, 1e2);
    ldl_block<6> f = load<6>(A);
    ASSERT_TRUE(ldl_factor(f));
    EXPECT_EQ(f.perm[0], 1);
    EXPECT_EQ(f.perm[1], 0);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(f.perm[i], i);
    ASSERT_EQ(f.nblocks, 6);
    EXPECT_EQ(f.d[0], 1e2);
    EXPECT_EQ(lower_entry(f, 1, 0), 0.5 / 1e2);
    EXPECT_NEAR(f.d[1], 1e-2 - 0.25 / 1e2, 1e-16);
    VectorXd b = VectorXd::LinSpaced(6, 1.0, 6.0);
    EXPECT_LE((A * solve(f, b) - b).lpNorm<Eigen::Infinity>(), 1e-12);
}

TEST(LdlFactor, ZeroDiagonalCornerGivesTwoByTwoPivot) {
    const MatrixXd A = order6_with_corner(0.0, 1.0, 0.0);
    ldl_block<6> f = load<6>(A);
    ASSERT_TRUE(ldl_factor(f));
    ASSERT_EQ(f.nblocks, 5);
    EXPECT_EQ(f.block_size[0], 2);
    for (int b = 1; b < 5; ++b) EXPECT_EQ(f.block_size[b], 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.perm[i], i);
    EXPECT_EQ(f.d[0], 0.0);
    EXPECT_EQ(f.d[1], 1.0);
    EXPECT_EQ(f.d[2], 0.0);
    EXPECT_EQ(f.d[3], -1.0);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(f.d[2 + i], 1.0 + i);
    VectorXd b = VectorXd::LinSpaced(6, -1.0, 4.0);
    const VectorXd x = solve(f, b);
    EXPECT_EQ(x(0), b(1));
    EXPECT_EQ(x(1), b(0));
}

// A 2x2 pivot block picked from rows p and imax in any order: the rook search
// walks 0 -> 3 -> 5 and pivots on (3, 5) after two interchanges.
TEST(LdlFactor, RookWalkInterchangesIntoTwoByTwoBlock) {
    MatrixXd A = MatrixXd::Zero(6, 6);
    for (int i = 0; i < 6; ++i) A(i, i) = 1e-3 * (i + 1);
    A(0, 3) = A(3, 0) = 1.0;
    A(3, 5) = A(5, 3) = 4.0;
    A(1, 2) = A(2, 1) = 0.5;
    A(2, 4) = A(4, 2) = 0.3;
    ldl_block<6> f = load<6>(A);
    ASSERT_TRUE(ldl_factor(f));
    EXPECT_EQ(f.block_size[0], 2);
    EXPECT_EQ(f.perm[0], 3);
    EXPECT_EQ(f.perm[1], 5);
    EXPECT_EQ(f.d[1], 4.0);
    const factors<6> r = unpack(f);
    EXPECT_LE((permuted(f, A) - r.L * r.D * r.L.transpose()).cwiseAbs().maxCoeff(), 1e-15);
}

// Non-finite entries in the way of the rook search: no pivot after N steps.
TEST(LdlFactor, NanInTheRookSearchFails) {
    struct nan_case {
        const char* name;
        int i, j;
    };
    const nan_case cases[] = {
        {"candidate at the pivot column's diagonal", 0, 0},
        {"entry below the first pivot", 1, 0},
        {"coupling of the later 2x2 corner", 5, 4},
    };
    for (const nan_case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixXd A = order6_with_corner(0.0, 1.0, 0.0);
        A(4, 4) = A(5, 5) = 0.0;
        A(4, 5) = A(5, 4) = 2.0;
        A(c.i, c.j) = A(c.j, c.i) = nan;
        ldl_block<6> f = load<6>(A);
        EXPECT_FALSE(ldl_factor(f));
    }
}

// Chosen behaviour: a zero or NaN pivot is reported as failure (the solver
// stops with "not factorisable" instead of stepping to NaN); the determinant
// test of a 2x2 block that is not the last one fails as well.
TEST(LdlFactor, ZeroOrNanPivotFails) {
    struct pivot_case {
        const char* name;
        MatrixXd A;
        bool ok;
    };
    auto diagonal = [](std::array<double, 6> d) {
        MatrixXd A = MatrixXd::Zero(6, 6);
        for (int i = 0; i < 6; ++i) A(i, i) = d[i];
        return A;
    };
    MatrixXd tiny_first = diagonal({0.0, 0.0, 1, 2, 3, 4});
    tiny_first(0, 1) = tiny_first(1, 0) = 1e-200;  // det underflows to 0
    MatrixXd tiny_last = diagonal({1, 2, 3, 4, 0.0, 0.0});
    tiny_last(4, 5) = tiny_last(5, 4) = 1e-200;
    MatrixXd nan_last_block = diagonal({1, 2, 3, 4, 1e-3, nan});
    nan_last_block(4, 5) = nan_last_block(5, 4) = 1.0;  // pivot pair (4, 5)
    MatrixXd tiny_nonzero = diagonal({1, 2, 3, 4, 0.0, 0.0});
    tiny_nonzero(4, 5) = tiny_nonzero(5, 4) = 1e-150;  // det = -1e-300

    const pivot_case cases[] = {
        {"zero column", diagonal({1, 0.0, 2, 3, 4, 5}), false},
        {"zero last 1x1 pivot", diagonal({1, 2, 3, 4, 5, 0.0}), false},
        {"NaN last 1x1 pivot", diagonal({1, 2, 3, 4, 5, nan}), false},
        {"zero determinant, first 2x2 block", tiny_first, false},
        {"zero determinant, last 2x2 block", tiny_last, false},
        {"NaN determinant, last 2x2 block", nan_last_block, false},
        {"tiny non-zero determinant, last 2x2 block", tiny_nonzero, true},
        {"tiny non-zero last 1x1 pivot", diagonal({1, 2, 3, 4, 5, 1e-300}), true},
    };
    for (const pivot_case& c : cases) {
        SCOPED_TRACE(c.name);
        ldl_block<6> f = load<6>(c.A);
        EXPECT_EQ(ldl_factor(f), c.ok);
    }
}

TEST(LdlInterchange, SwapsRowsColumnsAndPermutation) {
    std::mt19937 gen(7);
    const MatrixXd A = random_symmetric(6, kind::indefinite, gen);
    ldl_block<6> f = load<6>(A);
    for (int i = 0; i < 6; ++i) f.perm[i] = i;
    ldl_interchange(f, 4, 1);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_EQ(lower_entry(f, i, j), A(f.perm[i], f.perm[j]));
    EXPECT_EQ(f.perm[1], 4);
    EXPECT_EQ(f.perm[4], 1);
}

TEST(PackedLayouts, IndexTablesFollowTheirRules) {
    // Column-wise walks of each triangle visit 0, 1, 2, ... in turn.
    int next_upper = 0, next_lower = 0;
    for (int j = 0; j < 17; ++j) {
        for (int i = 0; i <= j; ++i) {
            EXPECT_EQ(packed_index<17>::assembly[i * 17 + j], next_upper++);
            EXPECT_EQ(packed_index<17>::assembly[j * 17 + i], packed_index<17>::assembly[i * 17 + j]);
        }
        for (int i = j; i < 17; ++i) {
            EXPECT_EQ(packed_index<17>::factor[i * 17 + j], next_lower++);
            EXPECT_EQ(packed_index<17>::factor[j * 17 + i], packed_index<17>::factor[i * 17 + j]);
        }
    }
    // The packed upper layout of order 11 is the prefix of that of order 17.
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j)
            EXPECT_EQ(packed_index<11>::assembly[i * 11 + j], packed_index<17>::assembly[i * 17 + j]);
}

// The multi-column kernels give, column by column, the one-vector results.
template <int N, int Q>
void check_multi(const ldl_block<N>& f, std::mt19937& gen) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::array<double, N * Q> B, V, M;
    for (double& x : B) x = normal(gen);
    ldl_forward_multi<N, Q, 1, N>(f, B.data(), V.data());
    std::array<double, N> v, y;
    for (int c = 0; c < Q; ++c) {
        ldl_forward<N>(f, B.data() + c * N, v.data());
        for (int i = 0; i < N; ++i) EXPECT_EQ(V[c * N + i], v[i]);
    }
    const std::array<double, N * Q> Vf = V;
    ldl_diag_solve_multi<N, Q>(f, V.data());
    ldl_diag_mul_neg<N, Q>(f, V.data(), M.data());
    const factors<N> r = unpack(f);
    for (int c = 0; c < Q; ++c) {
        ldl_diag_solve<N>(f, Vf.data() + c * N, y.data());
        Eigen::Map<const VectorXd> Yc(V.data() + c * N, N), Mc(M.data() + c * N, N);
        for (int i = 0; i < N; ++i) EXPECT_EQ(V[c * N + i], y[i]);
        EXPECT_LE((Mc + r.D * Yc).cwiseAbs().maxCoeff(), 4 * eps * (r.D * Yc).cwiseAbs().maxCoeff());
    }
}

TEST(LdlMulti, ColumnKernelsMatchVectorKernels) {
    std::mt19937 gen(11);
    ldl_block<6> f6 = load<6>(random_symmetric(6, kind::indefinite, gen));
    ldl_block<11> f11 = load<11>(random_symmetric(11, kind::indefinite, gen));
    ldl_block<17> f17 = load<17>(random_symmetric(17, kind::indefinite, gen));
    ASSERT_TRUE(ldl_factor(f6) && ldl_factor(f11) && ldl_factor(f17));
    ASSERT_GT(unpack(f6).two_by_two + unpack(f11).two_by_two + unpack(f17).two_by_two, 0);
    check_multi<6, 17>(f6, gen);
    check_multi<6, 6>(f6, gen);
    check_multi<11, 6>(f11, gen);
    check_multi<17, 6>(f17, gen);
}

TEST(LdlMulti, TransposedReadOfDynamicsJacobian) {
    std::mt19937 gen(13);
    ldl_block<17> f = load<17>(random_symmetric(17, kind::indefinite, gen));
    ASSERT_TRUE(ldl_factor(f));
    std::normal_distribution<double> normal(0.0, 1.0);
    std::array<double, 6 * 17> C, Ct, V1, V2;  // C column-major 6 x 17
    for (double& x : C) x = normal(gen);
    for (int r = 0; r < 6; ++r)
        for (int j = 0; j < 17; ++j) Ct[r * 17 + j] = C[j * 6 + r];
    ldl_forward_multi<17, 6, 6, 1>(f, C.data(), V1.data());
    ldl_forward_multi<17, 6, 1, 17>(f, Ct.data(), V2.data());
    for (int i = 0; i < 6 * 17; ++i) EXPECT_EQ(V1[i], V2[i]);
}

// Bit for bit equal, NaNs of any sign and payload alike.
bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof a);
    std::memcpy(&ub, &b, sizeof b);
    return ua == ub;
}

// The sweeps as plain loops in their fixed order of operations: forward
// column by column, backward row by row from the last, each entry updated by
// v_i - v_q L(i, q) in turn; nothing within a 2x2 block.
template <int N>
std::array<double, N> reference_solve(const ldl_block<N>& f, const std::array<double, N>& b) {
    std::array<int, N> block_start;
    std::array<double, N> v;
    for (int i = 0; i < N; ++i) v[i] = b[f.perm[i]];
    for (int t = 0, blk = 0, q = 0; blk < f.nblocks; ++blk) {
        const int s = f.block_size[blk];
        for (int c = t; c < t + s; ++c) {
            block_start[c] = t;
            for (int i = t + s; i < N; ++i) v[i] = v[i] - v[c] * lower_entry(f, i, c);
        }
        if (s == 1) {
            v[t] = v[t] / f.d[q];
        } else {
            const double v0 = v[t], v1 = v[t + 1];
            v[t] = (f.d[q + 2] * v0 - f.d[q + 1] * v1) / f.d[q + 3];
            v[t + 1] = (f.d[q] * v1 - v0 * f.d[q + 1]) / f.d[q + 3];
        }
        q += s == 1 ? 1 : 4;
        t += s;
    }
    for (int r = N - 1; r >= 0; --r)
        for (int c = 0; c < block_start[r]; ++c) v[c] = v[c] - lower_entry(f, r, c) * v[r];
    std::array<double, N> x;
    for (int i = 0; i < N; ++i) x[f.perm[i]] = v[i];
    return x;
}

// ldl_forward, ldl_diag_solve and ldl_backward give the bits of the plain
// loops, signed zeros and non-finite right-hand sides included, with 1x1
// pivots only (definite) and with 2x2 blocks (indefinite).
// Returns the number of 2x2 blocks of the factor.
template <int N>
int check_solve_bits(kind kd, unsigned seed) {
    SCOPED_TRACE(::testing::Message() << "order " << N << " kind " << int(kd) << " seed " << seed);
    std::mt19937 gen(seed);
    ldl_block<N> f = load<N>(random_symmetric(N, kd, gen));
    EXPECT_TRUE(ldl_factor(f));
    std::normal_distribution<double> normal(0.0, 1.0);
    struct rhs_case {
        const char* name;
        std::array<double, N> b;
    };
    std::array<rhs_case, 4> cases = {{{"normal", {}}, {"signed zeros", {}}, {"one infinite", {}},
                                      {"one NaN", {}}}};
    for (int i = 0; i < N; ++i) {
        cases[0].b[i] = normal(gen);
        cases[1].b[i] = i % 3 == 0 ? 0.0 : -0.0;
        cases[2].b[i] = cases[3].b[i] = normal(gen);
    }
    cases[2].b[N / 2] = -std::numeric_limits<double>::infinity();
    cases[3].b[N - 2] = nan;
    for (const rhs_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<double, N> v, y, x;
        ldl_forward<N>(f, c.b.data(), v.data());
        ldl_diag_solve<N>(f, v.data(), y.data());
        ldl_backward<N>(f, y.data(), x.data());
        const std::array<double, N> ref = reference_solve<N>(f, c.b);
        for (int i = 0; i < N; ++i) EXPECT_TRUE(same_bits(x[i], ref[i])) << i << ": " << x[i] << " " << ref[i];
    }
    return unpack(f).two_by_two;
}

TEST(LdlApply, SweepsKeepTheBitsOfThePlainLoops) {
    int two_by_two = 0;
    for (kind kd : {kind::positive_definite, kind::negative_definite, kind::indefinite}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            two_by_two += check_solve_bits<6>(kd, seed) + check_solve_bits<11>(kd, seed) +
                          check_solve_bits<17>(kd, seed);
        }
    }
    EXPECT_GT(two_by_two, 0);
}

// The dual block of a stage: Z = D^-1 L^-1 P C^T row by row with the Schur
// product over the rows it reports, against the column kernels and the
// literal sums over all rows, bit for bit.
template <int N>
void check_dual_rows(const ldl_block<N>& f, const std::array<double, 6 * N>& C, int expect_r0) {
    std::array<double, N * 6> V, M, Z, Mr;
    ldl_forward_multi<N, 6, 6, 1>(f, C.data(), V.data());
    ldl_diag_solve_multi<N, 6>(f, V.data());
    ldl_diag_mul_neg<N, 6>(f, V.data(), M.data());
    const int r0 = ldl_forward_diag6<N, 8>(f, C.data(), Z.data(), Mr.data());
    if (expect_r0 >= 0) {
        EXPECT_EQ(r0, expect_r0);
    }
    for (int c = 0; c < 6; ++c) {
        for (int r = 0; r < N; ++r) {
            EXPECT_TRUE(same_bits(Z[c * N + r], V[c * N + r])) << "Z(" << r << ", " << c << ")";
            if (r >= r0) {
                EXPECT_TRUE(same_bits(Mr[r * 6 + c], M[c * N + r])) << "row " << r;
            } else {
                EXPECT_EQ(V[c * N + r], 0.0) << "row " << r;
            }
        }
    }
    const double shift = 0.25;
    std::array<double, 21> S;
    sym_product_rows6<N, true>(Mr.data(), Z.data(), r0, shift, S.data());
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i <= j; ++i) {
            double sum = 0.0;
            for (int r = 0; r < N; ++r) sum = sum + M[i * N + r] * V[j * N + r];
            if (i == j) sum = sum - shift;
            EXPECT_TRUE(same_bits(S[packed_index<6>::factor[j * 6 + i]], sum)) << i << "," << j;
        }
    }
}

TEST(LdlDualRows, MatchColumnKernelsAndFullSums) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct dual_case {
        const char* name;
        kind kd;
        double dominance;  // added to the diagonal: 1x1 pivots in place
        int zero_rows;     // leading rows of C^T that are zero
        bool negative_zero_column;
        bool infinite_first_pivot;
        int r0;  // expected first row, -1: any
    };
    const dual_case cases[] = {
        {"1x1 pivots in place, leading rows zero", kind::positive_definite, 10.0, 8, false, false,
         8},
        {"2x2 pivots, leading rows zero", kind::indefinite, 0.0, 8, false, false, -1},
        {"2x2 pivots, dense", kind::indefinite, 0.0, 0, false, false, 0},
        {"a column of -0.0 (its steps left out)", kind::indefinite, 0.0, 3, true, false, -1},
        {"1x1 pivots, a column of -0.0", kind::positive_definite, 10.0, 8, true, false, 8},
        {"1x1 negative pivots, leading rows zero", kind::negative_definite, -10.0, 8, false, false,
         8},
        {"infinite pivot on a zero row", kind::positive_definite, 10.0, 8, false, true, 0},
    };
    std::mt19937 gen(29);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::bernoulli_distribution present(0.7);
    for (const dual_case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixXd A = random_symmetric(17, c.kd, gen);
        A.diagonal().array() += c.dominance;
        ldl_block<17> f = load<17>(A);
        ASSERT_TRUE(ldl_factor(f));
        if (c.kd == kind::indefinite) {
            ASSERT_GT(unpack(f).two_by_two, 0);
        }
        if (c.infinite_first_pivot) f.d[0] = inf;
        std::array<double, 6 * 17> C;  // column-major 6 x 17: row r of C^T at 6 r
        for (int r = 0; r < 17; ++r)
            for (int k = 0; k < 6; ++k)
                C[r * 6 + k] = r < c.zero_rows ? 0.0 : present(gen) ? normal(gen) : 0.0;
        if (c.negative_zero_column) {
            for (int r = 0; r < 17; ++r) C[r * 6 + 2] = -0.0;
        }
        check_dual_rows<17>(f, C, c.r0);
    }
}

// X = D^-1 L^-1 P (-I) column by column from each -1, with the rows of -D X
// and the Schur term (-D X)^T X from them, against the column kernels on
// -I and the literal sums, bit for bit; a factor with 2x2 blocks (in the
// size-optimised build every factor) is left to the column kernels.
TEST(LdlDualRows, MinusInverseMatchesColumnKernels) {
    std::mt19937 gen(31);
    int left_to_columns = 0;
    for (kind kd : {kind::positive_definite, kind::negative_definite, kind::indefinite}) {
        SCOPED_TRACE(int(kd));
        ldl_block<6> f = load<6>(random_symmetric(6, kd, gen));
        ASSERT_TRUE(ldl_factor(f));
        std::array<double, 36> minus_identity{}, V, M, X, Mr;
        for (int i = 0; i < 6; ++i) minus_identity[i * 6 + i] = -1.0;
        ldl_forward_multi<6, 6, 1, 6>(f, minus_identity.data(), V.data());
        ldl_diag_solve_multi<6, 6>(f, V.data());
        ldl_diag_mul_neg<6, 6>(f, V.data(), M.data());
        const bool rows = ldl_minus_inverse_rows<6>(f, X.data(), Mr.data());
        EXPECT_EQ(rows, !small_build && unpack(f).two_by_two == 0);
        if (!rows) {
            ++left_to_columns;
            continue;
        }
        for (int c = 0; c < 6; ++c) {
            for (int r = 0; r < 6; ++r) {
                EXPECT_TRUE(same_bits(X[c * 6 + r], V[c * 6 + r])) << r << "," << c;
                EXPECT_TRUE(same_bits(Mr[r * 6 + c], M[c * 6 + r])) << r << "," << c;
            }
        }
        std::array<double, 21> U;
        sym_product_rows6<6, false>(Mr.data(), X.data(), 0, 0.0, U.data());
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i <= j; ++i) {
                double sum = 0.0;
                for (int r = 0; r < 6; ++r) sum = sum + M[i * 6 + r] * V[j * 6 + r];
                EXPECT_TRUE(same_bits(U[assembly_index(i, j)], sum)) << i << "," << j;
            }
        }
    }
    EXPECT_EQ(left_to_columns, small_build ? 3 : 1);  // the size-optimised build: always
}

TEST(Products, SymProductAndWeightedGram) {
    std::mt19937 gen(17);
    std::normal_distribution<double> normal(0.0, 1.0);
    MatrixXd M = MatrixXd::NullaryExpr(6, 17, [&] { return normal(gen); });
    MatrixXd Y = MatrixXd::NullaryExpr(6, 17, [&] { return normal(gen); });
    std::array<double, 153> P;
    sym_product_upper<6, 17>(M.data(), Y.data(), P.data());
    const MatrixXd ref = Y.transpose() * M;
    for (int j = 0; j < 17; ++j)
        for (int i = 0; i <= j; ++i) EXPECT_NEAR(P[assembly_index(i, j)], ref(i, j), 1e-13);

    MatrixXd J = MatrixXd::NullaryExpr(16, 17, [&] { return normal(gen); });
    VectorXd w = VectorXd::NullaryExpr(16, [&] { return 0.1 + std::fabs(normal(gen)); });
    const MatrixXd gram = J.transpose() * w.asDiagonal() * J;
    std::array<double, 153> P17;
    std::array<double, 66> P11;
    jtwj_upper<16, 17>(J.data(), w.data(), P17.data());
    jtwj_upper<16, 11>(J.data(), w.data(), P11.data());  // leading 11 columns
    for (int j = 0; j < 17; ++j) {
        for (int i = 0; i <= j; ++i) {
            EXPECT_NEAR(P17[assembly_index(i, j)], gram(i, j), 1e-13);
            if (j < 11) {
                EXPECT_EQ(P11[assembly_index(i, j)], P17[assembly_index(i, j)]);
            }
        }
    }
}

// Each entry is the sum over r of Y(r, i) M(r, j) from 0.0 upwards, bit for bit.
template <int R, int Q>
void check_sym_product_order(std::mt19937& gen) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::array<double, R * Q> M, Y;
    for (double& x : M) x = normal(gen);
    for (double& x : Y) x = normal(gen);
    std::array<double, packed_size(Q)> P;
    sym_product_upper<R, Q>(M.data(), Y.data(), P.data());
    for (int j = 0; j < Q; ++j) {
        for (int i = 0; i <= j; ++i) {
            double s = 0.0;
            for (int r = 0; r < R; ++r) s = s + Y[i * R + r] * M[j * R + r];
            EXPECT_EQ(P[assembly_index(i, j)], s) << R << "x" << Q << " (" << i << "," << j << ")";
        }
    }
}

TEST(Products, SymProductKeepsSummationOrder) {
    std::mt19937 gen(23);
    check_sym_product_order<6, 6>(gen);
    check_sym_product_order<11, 6>(gen);
    check_sym_product_order<17, 6>(gen);
    check_sym_product_order<6, 17>(gen);
}

// The weighted Gram matrix of a sparse Jacobian equals the literal sums over
// all 16 rows bit for bit, also when a non-finite entry meets zeros.
TEST(Products, WeightedGramOfSparseJacobianMatchesFullSums) {
    std::mt19937 gen(19);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::bernoulli_distribution present(0.2);
    std::array<double, 16 * 17> J;
    std::array<double, 16> w;
    for (double& x : J) x = present(gen) ? normal(gen) : 0.0;
    for (double& x : w) x = 0.5 + std::fabs(normal(gen));
    auto full_sum = [&](int i, int j) {
        double s = 0.0;
        for (int r = 0; r < 16; ++r) s = s + J[i * 16 + r] * J[j * 16 + r] * w[r];
        return s;
    };
    for (const double bad : {0.0, std::numeric_limits<double>::infinity(), nan}) {
        SCOPED_TRACE(bad);
        if (bad != 0.0) J[5 * 16 + 3] = bad;  // entry (3, 5)
        std::array<double, 153> P;
        jtwj_upper<16, 17>(J.data(), w.data(), P.data());
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i <= j; ++i) {
                const double ref = full_sum(i, j);
                const double got = P[assembly_index(i, j)];
                if (std::isnan(ref)) {
                    EXPECT_TRUE(std::isnan(got)) << i << "," << j;
                } else {
                    EXPECT_EQ(got, ref) << i << "," << j;
                }
            }
        }
    }
}

// The factor with 1x1 pivots as in the definition, one sweep of the trailing
// columns per pivot: at step k the symmetric interchange that brings row
// perm[k] of A to k (as ldl_factor made it there), then d = a(k, k),
// L(j, k) = a(j, k) / d and a(j, m) - L(m, k) (L(j, k) d) for m > k, j >= m.
// Holds L below the diagonal and D on it.
MatrixXd one_sweep_per_pivot(MatrixXd A, const int* perm) {
    const int n = int(A.rows());
    std::vector<int> at(n);  // at[i]: row of A now at i
    for (int i = 0; i < n; ++i) at[i] = i;
    for (int k = 0; k < n; ++k) {
        int r = k;
        while (at[r] != perm[k]) ++r;
        A.row(k).swap(A.row(r));
        A.col(k).swap(A.col(r));
        std::swap(at[k], at[r]);
        const double d = A(k, k);
        for (int j = k + 1; j < n; ++j) A(j, k) = A(j, k) / d;
        for (int m = k + 1; m < n; ++m) {
            for (int j = m; j < n; ++j) {
                A(j, m) = A(j, m) - A(m, k) * (A(j, k) * d);
                A(m, j) = A(j, m);  // the trailing block stays symmetric for the interchanges
            }
        }
    }
    return A;
}

// The fused sweeps of runs of 1x1 pivots (broken where a column needs an
// interchange) give the bits of one sweep per pivot, with and without
// interchanges, for each order. Returns the number of interchanged factors
// (those with a 2x2 block are left out).
template <int N>
int check_factor_bits(unsigned seed) {
    SCOPED_TRACE(::testing::Message() << "order " << N << " seed " << seed);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> exponent(-2.0, 2.0);
    MatrixXd A = random_symmetric(N, kind::positive_definite, gen);
    if (seed % 2 == 0) {  // rows and columns scaled far apart: the 1x1 test fails here and there
        for (int i = 0; i < N; ++i) {
            const double s = std::pow(10.0, exponent(gen));
            A.row(i) *= s;
            A.col(i) *= s;
        }
    }
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < j; ++i) A(j, i) = A(i, j);  // symmetric to the bit, as load reads it
    ldl_block<N> f = load<N>(A);
    EXPECT_TRUE(ldl_factor(f));
    if (f.nblocks != N) return 0;
    const MatrixXd R = one_sweep_per_pivot(A, f.perm.data());
    for (int j = 0; j < N; ++j) {
        EXPECT_TRUE(same_bits(f.d[j], R(j, j))) << "d " << j;
        for (int i = j; i < N; ++i)
            EXPECT_TRUE(same_bits(lower_entry(f, i, j), R(i, j))) << i << ", " << j;
    }
    int moved = 0;
    for (int i = 0; i < N; ++i) moved += f.perm[i] != i;
    return moved > 0;
}

TEST(LdlFactor, FusedSweepsKeepTheBitsOfOneSweepPerPivot) {
    int interchanged = 0;
    for (unsigned seed = 1; seed <= 12; ++seed)
        interchanged += check_factor_bits<6>(seed) + check_factor_bits<11>(seed) +
                        check_factor_bits<17>(seed);
    EXPECT_GT(interchanged, 3);
}

}  // namespace
}  // namespace quolex3
