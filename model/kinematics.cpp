// SPDX-License-Identifier: BSD-2-Clause
// Kinematic intermediates of a stage: the planar vectors u and w, the angles
// a1 and a2, the relative differences k1 and k2, and their first derivatives.
#include <cmath>

#include "model/model.h"
#include "platform/elementary.h"

namespace quolex3 {

namespace {

// Smoothed maximum M = 0.5*(a + b + sqrt((a - b)^2 + 1e-8)), its partials
// with respect to a and b, and the relative difference k = (b - a)/M.
struct relative_difference {
    double k, m, dm_da, dm_db;
};

relative_difference smooth_relative(double a, double b) {
    const double d = a - b;
    const double s = std::sqrt(d * d + 1e-8);
    relative_difference r;
    r.m = 0.5 * (a + b + s);
    r.k = (b - a) / r.m;
    const double ds = d / s;
    r.dm_da = 0.5 * (1 + ds);
    r.dm_db = 0.5 * (1 - ds);
    return r;
}

// dk for a variable that moves a by da and b by db.
double relative_derivative(const relative_difference& r, double da, double db) {
    const double dm = r.dm_da * da + r.dm_db * db;
    return (db - da) / r.m - (r.k / r.m) * dm;
}

// The same for two variables that move a by the lanes of da and leave b.
double_pair relative_derivative(const relative_difference& r, double_pair da) {
    const double_pair dm = both(r.dm_da) * da + both(r.dm_db * 0);
    return (both(0) - da) / both(r.m) - both(r.k / r.m) * dm;
}

}  // namespace

void compute_stage_kinematics(const double* z, stage_kinematics& kin) {
    const double z10 = z[10], z12 = z[12], z13 = z[13];
    const double z14 = z[14], z15 = z[15], z16 = z[16];
    const double l1 = model_l1, l2 = model_l2, r0 = model_r0;

    const double c10 = elementary::cos(z10), s10 = elementary::sin(z10);
    const double c14 = elementary::cos(z14), s14 = elementary::sin(z14);
    const double ux = z15 * c14;
    const double uy = z15 * s14;
    const double v = l1 * z16 + uy;  // uy + l1*z[16]
    const double wx = c14 * (c10 * z15) + v * s10;
    const double wy = c10 * v - s10 * ux;
    kin.c10 = c10;
    kin.s10 = s10;
    kin.c14 = c14;
    kin.s14 = s14;
    kin.ux = ux;
    kin.uy = uy;

    // The angles a1 = atan(t), t = wy/wx, and a2 = atan(u), u = (uy - l2*z[16])/ux,
    // first: the partials come after the calls, so that fewer values live
    // across them.
    const double t = wy / wx;
    const double u = (uy - l2 * z16) / ux;
    kin.a1 = elementary::atan(t);
    kin.a2 = elementary::atan(u);

    // Partials of wx and wy; d/dz[10] of wx is wy and of wy is -wx. Lanes:
    // along z[14], z[15].
    const double_pair wx_d1415 = double_pair{-c10, c10} * double_pair{uy, c14} +
                                 both(s10) * double_pair{ux, s14};
    const double_pair wy_d1415 = both(c10) * double_pair{ux, s14} +
                                 double_pair{s10, -s10} * double_pair{uy, c14};
    const double wx_d16 = l1 * s10;
    const double wy_d16 = l1 * c10;

    const double t_den = 1 + t * t;
    kin.a1_d10 = -(((t / wx) * wy + wx / wx) / (t * t + 1));
    kin.a1_d1415 = (wy_d1415 / both(wx) - (both(t) * wx_d1415) / both(wx)) / both(t_den);
    kin.a1_d16 = (wy_d16 / wx - (t * wx_d16) / wx) / t_den;

    const double u_den = 1 + u * u;
    kin.a2_d1415 = ((double_pair{ux, s14} + both(u) * double_pair{uy, -c14}) / both(ux)) /
                   both(u_den);
    kin.a2_d16 = (-l2 / ux) / u_den;

    // k1 against the scaled wheel speed r0*z[12], k2 against r0*z[13].
    const relative_difference r1 = smooth_relative(wx, r0 * z12);
    kin.k1 = r1.k;
    kin.k1_d10 = relative_derivative(r1, wy, 0);
    kin.k1_d12 = relative_derivative(r1, 0, r0);
    kin.k1_d1415 = relative_derivative(r1, wx_d1415);
    kin.k1_d16 = relative_derivative(r1, wx_d16, 0);

    const relative_difference r2 = smooth_relative(ux, r0 * z13);
    kin.k2 = r2.k;
    kin.k2_d13 = relative_derivative(r2, 0, r0);
    kin.k2_d1415 = relative_derivative(r2, double_pair{-uy, c14});

}

}  // namespace quolex3
