#include "prepare/orthogonal_fit.h"

#include <utility>

#include "memory/arrays.h"
#include "platform/contract.h"

namespace lagscan::preparation {
namespace {

// p_0 .. p_degree over the points, one at a time: `current` holds p_k at
// every point, `previous` p_{k-1}.
class orthogonal_basis {
 public:
  orthogonal_basis(const double* t, std::int32_t n) : t_(t), n_(n) {
    previous_.reserve(n, false);
    current_.reserve(n, false);
    previous_.count = current_.count = n;
    // p_{-1} = 0: the first step multiplies it by b_0 = 0, and 0 times
    // whatever the storage held (a NaN, say) would not be 0.
    for (std::int32_t i = 0; i < n; ++i) {
      previous_[i] = 0.0;
      current_[i] = 1.0;
    }
    norm_ = static_cast<double>(n);
  }

  const real_array& current() const { return current_; }
  double norm() const { return norm_; }  // <p_k, p_k>
  double a() const { return a_; }         // a_k, known once next() has run
  double b() const { return b_; }

  // From p_k to p_{k+1}.
  void next() {
    double moment = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) moment += t_[i] * current_[i] * current_[i];
    a_ = moment / norm_;
    b_ = degree_ == 0 ? 0.0 : norm_ / previous_norm_;
    double norm = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      const double value = (t_[i] - a_) * current_[i] - b_ * previous_[i];
      previous_[i] = current_[i];
      current_[i] = value;
      norm += value * value;
    }
    previous_norm_ = norm_;
    norm_ = norm;
    ++degree_;
  }

 private:
  const double* t_;
  std::int32_t n_;
  real_array previous_;
  real_array current_;
  double norm_ = 0.0;
  double previous_norm_ = 0.0;
  double a_ = 0.0;
  double b_ = 0.0;
  std::int32_t degree_ = 0;
};

// p_k and its first two derivatives at one point, stepped with the basis:
// p_{k+1}' = p_k + (t - a_k) p_k' - b_k p_{k-1}', and
// p_{k+1}'' = 2 p_k' + (t - a_k) p_k'' - b_k p_{k-1}''.
struct point_values {
  double value[3] = {1.0, 0.0, 0.0};
  double previous[3] = {0.0, 0.0, 0.0};

  void next(double t, double a, double b) {
    const double d = t - a;
    const double next[3] = {d * value[0] - b * previous[0], value[0] + d * value[1] - b * previous[1],
                            2.0 * value[1] + d * value[2] - b * previous[2]};
    for (int k = 0; k < 3; ++k) {
      previous[k] = value[k];
      value[k] = next[k];
    }
  }
};

}  // namespace

void fit_polynomial(const double* t, const double* y, std::int32_t n, std::int32_t degree, double* fitted) {
  if (degree < 0 || degree >= n) platform::stop_on_contract_violation("a fit needs more points than its degree");
  real_array residual;
  residual.reserve(n, false);
  residual.count = n;
  for (std::int32_t i = 0; i < n; ++i) residual[i] = y[i];
  orthogonal_basis basis(t, n);
  for (std::int32_t i = 0; i < n; ++i) fitted[i] = 0.0;
  for (std::int32_t k = 0;; ++k) {
    const real_array& p = basis.current();
    if (basis.norm() == 0.0) break;  // fewer distinct points than terms: the fit is whole already
    double projection = 0.0;
    for (std::int32_t i = 0; i < n; ++i) projection += residual[i] * p[i];
    const double c = projection / basis.norm();
    for (std::int32_t i = 0; i < n; ++i) {
      fitted[i] += c * p[i];
      residual[i] -= c * p[i];
    }
    if (k == degree) break;
    basis.next();
  }
}

void fit_weights(const double* t, std::int32_t n, std::int32_t degree, double t0, std::int32_t deriv, double* weights) {
  if (degree < 0 || degree >= n) platform::stop_on_contract_violation("a fit needs more points than its degree");
  if (deriv < 0 || deriv > 2) platform::stop_on_contract_violation("a fit gives a value or its first two derivatives");
  orthogonal_basis basis(t, n);
  point_values at;
  for (std::int32_t j = 0; j < n; ++j) weights[j] = 0.0;
  for (std::int32_t k = 0;; ++k) {
    const real_array& p = basis.current();
    const double scale = at.value[deriv] / basis.norm();
    for (std::int32_t j = 0; j < n; ++j) weights[j] += scale * p[j];
    if (k == degree) break;
    basis.next();
    at.next(t0, basis.a(), basis.b());
  }
}

}  // namespace lagscan::preparation
