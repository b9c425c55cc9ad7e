// Least-squares polynomials through discrete orthogonal polynomials.
//
// Fitting by the normal equations on raw powers squares the condition of a
// Vandermonde matrix that is already near singular for a few thousand
// points; instead the fit is built on the polynomials p_k orthogonal over
// the points themselves (Forsythe's three-term recurrence):
//
//   p_0 = 1,  p_1 = (t - a_0) p_0,  p_{k+1} = (t - a_k) p_k - b_k p_{k-1},
//   a_k = <t p_k, p_k> / <p_k, p_k>,  b_k = <p_k, p_k> / <p_{k-1}, p_{k-1}>,
//
// on points t the caller has scaled to about [-1, 1]. The fit is
// sum_k c_k p_k with c_k = <r_k, p_k> / <p_k, p_k>, r_k the data less the
// terms before k (each coefficient taken from what is left, as modified
// Gram-Schmidt takes it, which keeps the rounding of one term out of the
// next). Each costs O(n * degree) and keeps three arrays of n.
#pragma once

#include <cstdint>

namespace lagscan::preparation {

// fitted[i]: the least-squares polynomial of `degree` through (t[i], y[i]),
// i < n, at t[i]. degree < n; fitted may be y.
void fit_polynomial(const double* t, const double* y, std::int32_t n, std::int32_t degree, double* fitted);

// weights[j], j < n: the derivative `deriv` (0, 1 or 2) of the
// least-squares polynomial of `degree` through (t[j], y[j]), taken at t0,
// is sum_j weights[j] * y[j] for any y. degree < n.
void fit_weights(const double* t, std::int32_t n, std::int32_t degree, double t0, std::int32_t deriv, double* weights);

}  // namespace lagscan::preparation
