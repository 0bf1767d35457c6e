// Dense products that form Schur complements and inequality terms in the
// assembly layout.
#include "solver/linalg/ldl.h"

#include <array>
#include <cmath>

#include "solver/layout.h"

namespace quolex3 {

template <int R, int Q>
void sym_product_upper(const double* M, const double* Y, double* P) {
    for (int j = 0; j < Q; ++j) {
        const double* mj = M + j * R;
        for (int i = 0; i <= j; ++i) {
            const double* yi = Y + i * R;
            double s = 0.0;
            for (int r = 0; r < R; ++r) s = s + yi[r] * mj[r];
            P[j * (j + 1) / 2 + i] = s;
        }
    }
}

namespace {

// Literal form: every pair (i, j), i <= j, summed over all 16 rows. Column j
// of the result is contiguous in the assembly layout; its j + 1 sums run side
// by side over r, each in increasing r from 0.0.
template <int Q>
void jtwj_upper_dense(const double* J, const double* w, double* P) {
    std::array<double, nh * Q> rows;  // rows[r * Q + i] = J(r, i)
    for (int i = 0; i < Q; ++i)
        for (int r = 0; r < nh; ++r) rows[r * Q + i] = J[i * nh + r];
    for (int j = 0; j < Q; ++j) {
        double* pj = P + j * (j + 1) / 2;
        for (int i = 0; i <= j; ++i) pj[i] = 0.0;
        for (int r = 0; r < nh; ++r) {
            const double* jr = rows.data() + r * Q;
            const double jrj = jr[j];
            const double wr = w[r];
            for (int i = 0; i <= j; ++i) pj[i] = pj[i] + jr[i] * jrj * wr;
        }
    }
}

}  // namespace

// An inequality Jacobian row touches few stage variables. With finite J and w
// a term with a zero factor J(r, i) is a signed zero, which leaves every sum
// that starts from 0.0 unchanged; so the sums run over the non-zero entries
// of each row only, still in increasing r, and give the numbers of the full
// sums. Any non-finite entry takes the full sums (0 * inf is NaN there).
template <int Q>
void jtwj_upper(const double* J, const double* w, double* P) {
    bool finite = true;
    for (int i = 0; i < nh * Q; ++i) finite = finite & std::isfinite(J[i]);
    for (int r = 0; r < nh; ++r) finite = finite & std::isfinite(w[r]);
    if (!finite) {
        jtwj_upper_dense<Q>(J, w, P);
        return;
    }
    for (int p = 0; p < Q * (Q + 1) / 2; ++p) P[p] = 0.0;
    for (int r = 0; r < nh; ++r) {
        std::array<int, Q> col;
        std::array<double, Q> val;
        int n = 0;
        for (int i = 0; i < Q; ++i) {
            const double x = J[i * nh + r];
            if (x != 0.0) {
                col[n] = i;
                val[n] = x;
                ++n;
            }
        }
        const double wr = w[r];
        for (int b = 0; b < n; ++b) {
            double* pj = P + col[b] * (col[b] + 1) / 2;
            const double jrj = val[b];
            for (int a = 0; a <= b; ++a) pj[col[a]] = pj[col[a]] + val[a] * jrj * wr;
        }
    }
}

template void sym_product_upper<11, 6>(const double*, const double*, double*);
template void sym_product_upper<17, 6>(const double*, const double*, double*);
template void sym_product_upper<6, 17>(const double*, const double*, double*);
template void sym_product_upper<6, 6>(const double*, const double*, double*);
template void jtwj_upper<11>(const double*, const double*, double*);
template void jtwj_upper<17>(const double*, const double*, double*);

}  // namespace quolex3
