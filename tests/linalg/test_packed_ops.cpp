// SPDX-License-Identifier: BSD-2-Clause
// The kernels of the BFGS blocks against the plain loops they stand for, bit
// for bit, at orders that take every split of the rows into groups (four,
// two, an odd last row alone).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "linalg/packed_ops.h"

namespace quolex3 {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double entry(const double* B, int i, int j) {
    return B[i <= j ? assembly_index(i, j) : assembly_index(j, i)];
}

// A zero step against a negative matrix makes every product -0: each sum
// starts from 0.0, so the product is +0.
enum class data { random, zero_step };

template <int N>
void check_kernels(data d, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::array<double, packed_size(N)> B;
    for (double& x : B) x = d == data::zero_step ? -std::fabs(u(gen)) - 0.5 : u(gen);
    double e[N], gamma[N];
    for (int i = 0; i < N; ++i) {
        e[i] = d == data::zero_step ? 0.0 : u(gen);
        gamma[i] = u(gen);
    }
    double v[N];
    packed_times<N>(B.data(), e, v);
    for (int i = 0; i < N; ++i) {
        double s = 0.0;
        for (int j = 0; j < N; ++j) s += entry(B.data(), i, j) * e[j];
        EXPECT_TRUE(same_bits(v[i], s))
            << "order " << N << ", v_" << i << " " << v[i] << " not " << s;
    }
    // The update with v away from zero so that every term counts.
    for (int i = 0; i < N; ++i) v[i] = u(gen);
    const double sigma = 1.7, rho = 0.3;
    std::array<double, packed_size(N)> R = B;
    packed_rank_two_update<N>(R.data(), v, sigma, gamma, rho);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= i; ++j) {
            const double b =
                (entry(B.data(), i, j) - v[j] * v[i] / sigma) + gamma[j] * gamma[i] / rho;
            EXPECT_TRUE(same_bits(entry(R.data(), i, j), b))
                << "order " << N << ", B(" << i << ", " << j << ")";
        }
}

TEST(PackedKernels, ProductAndUpdateAreThePlainLoops) {
    std::mt19937 gen(17);
    for (data d : {data::random, data::zero_step}) {
        check_kernels<1>(d, gen);
        check_kernels<2>(d, gen);
        check_kernels<3>(d, gen);
        check_kernels<4>(d, gen);
        check_kernels<5>(d, gen);
        check_kernels<6>(d, gen);
        check_kernels<7>(d, gen);
        check_kernels<11>(d, gen);
        check_kernels<17>(d, gen);
    }
}

}  // namespace
}  // namespace quolex3
