// One sequence run through lagscan-matrix's processing steps.

#include <cstring>
#include <stdexcept>

#include "api/checks.h"
#include "api/library_calls.h"
#include "api/sets.h"
#include "lagscan/lagscan.hpp"
#include "prepare/prepared.h"

namespace lagscan {
inline namespace v0 {

// A non-empty x must match the sequence's length. The pipeline is parsed before anything is
// copied, so a bad step text throws first. The copy lives in our heap; memcpy is skipped for an
// empty span, whose data may be null. bad_parameter from a step is rethrown as invalid_argument.
std::vector<double> prepare(std::span<const double> values, const prepare_options& steps, std::span<const double> x) {
  return api::library_call([&] {
    if (!x.empty() && x.size() != values.size()) {
      throw std::invalid_argument("x holds " + std::to_string(x.size()) + " values, the sequence " +
                                  std::to_string(values.size()));
    }
    const preparation::prepared_pipeline ready(api::pipeline_of(steps));
    api::borrowed_values check(values);  // the size limit
    real_array array;
    array.reserve(check.get().count, false);
    if (!values.empty()) std::memcpy(array.buffer, values.data(), values.size() * sizeof(double));
    array.count = check.get().count;
    const api::borrowed_values x_values(x);
    try {
      ready.apply(array, x.empty() ? nullptr : &x_values.get());
    } catch (const preparation::bad_parameter& fault) {
      throw std::invalid_argument(fault.what());
    }
    return std::vector<double>(array.begin(), array.end());
  });
}

}  // namespace v0
}  // namespace lagscan
