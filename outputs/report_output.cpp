// The report page as an output: all pairs' from the tree, like the heat
// map; --against's (no tree) before it, with the table.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outputs/output.h"
#include "outputs/report.h"
#include "outputs/table.h"

namespace lagscan::matrix {
namespace {

// --against --top K: the page keeps the K files the table lists, best first.
void keep_best(report_input& page, const pair_values& v, std::size_t most, std::vector<double>& best) {
  const std::vector<std::size_t> order = best_first(v.values, skip_none, most);
  std::vector<std::string> names;
  std::vector<std::span<const double>> signals;
  for (std::size_t j : order) {
    names.push_back(v.names[j]);
    signals.push_back(page.signals[j]);
    best.push_back(v.values[j]);
  }
  page.names = std::move(names);
  page.signals = std::move(signals);
  page.against_values = &best;
}

class report_writer final : public output {
 public:
  report_writer(const std::string& path, bool ranked) : output(path), ranked_(ranked) {}
  stage when() const override { return ranked_ ? stage::before_tree : stage::last; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    const value_settings& settings = v.settings;
    report_input page;
    page.s = settings.s;
    page.digits = settings.table.digits;
    page.fast = settings.fast;
    page.center = settings.center;
    page.prepared = settings.prepared;
    page.names = v.names;
    for (const real_array* values : *v.signals) page.signals.emplace_back(values->buffer, static_cast<std::size_t>(values->count));
    if (settings.cut.clusters > 0) page.cut = {report_cut::kind::clusters, static_cast<double>(settings.cut.clusters)};
    if (settings.cut.at_similarity) page.cut = {report_cut::kind::threshold, settings.cut.similarity};
    std::vector<double> best;
    if (ranked_) {
      page.against = true;
      page.reference_name = v.reference;
      page.reference = {v.reference_values->buffer, static_cast<std::size_t>(v.reference_values->count)};
      page.against_values = &v.values;
      page.against_files = v.names.size();
      if (settings.table.top > 0) {
        // The page holds the rows the table shows and no others: with few
        // enough, their signals fit whole and the page's lags are exact.
        keep_best(page, v, static_cast<std::size_t>(settings.table.top), best);
      }
    } else {
      page.table = &v.values;
      page.tree = v.tree;
      page.groups = v.groups;
    }
    write_report(out, page, settings.threads);
  }

  bool ranked_;
};

}  // namespace

std::unique_ptr<output> report_output(const std::string& path) { return std::make_unique<report_writer>(path, false); }
std::unique_ptr<output> ranked_report_output(const std::string& path) {
  return std::make_unique<report_writer>(path, true);
}

}  // namespace lagscan::matrix
