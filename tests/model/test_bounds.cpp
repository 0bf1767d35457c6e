// SPDX-License-Identifier: BSD-2-Clause
// Bound and limit tables: consistent with each other and with the roles of
// the variables they bound.
#include <gtest/gtest.h>

#include <cmath>

#include "model/model.h"
#include "solver_QUOLEX3_model.h"

namespace {

using namespace quolex3;

TEST(BoundTables, EveryRowIsANonemptyInterval) {
    for (int i = 0; i < 17; ++i) EXPECT_LT(stage_lb[i], stage_ub[i]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_LT(ineq_lb[i], ineq_ub[i]) << i;
    // Narrowest: the inputs z[8], z[9] (width 1), then z[10], z[11] (pi/3).
    for (int i = 0; i < 17; ++i) {
        const double width = stage_ub[i] - stage_lb[i];
        if (i == 8 || i == 9) {
            EXPECT_EQ(width, 1.0);
        } else if (i == 10 || i == 11) {
            EXPECT_NEAR(width, M_PI / 3, 1e-15);
        } else {
            EXPECT_GT(width, M_PI / 3) << i;
        }
    }
}

TEST(BoundTables, SlacksStayPositive) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stage_lb[i], 1e-8) << i;
    for (int i = 5; i < 8; ++i) EXPECT_EQ(stage_lb[i], 1e-6) << i;
}

TEST(BoundTables, AngleConstantsAreTheirDoubles) {
    EXPECT_EQ(max_steering, M_PI / 6);
    EXPECT_EQ(max_sideslip, M_PI);
    EXPECT_EQ(max_steering_step, M_PI / 75);
}

// The public tables are the model's, entry for entry.
TEST(BoundTables, PublicTablesAreTheModels) {
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(solver_QUOLEX3_stage_lower[i], stage_lb[i]) << i;
        EXPECT_EQ(solver_QUOLEX3_stage_upper[i], stage_ub[i]) << i;
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(solver_QUOLEX3_ineq_lower[i], ineq_lb[i]) << i;
        EXPECT_EQ(solver_QUOLEX3_ineq_upper[i], ineq_ub[i]) << i;
    }
}

}  // namespace
