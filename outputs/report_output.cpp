// The report page as an output: all pairs' from the tree, like the heat
// map; --against's (no tree) before it, with the table.
#include <memory>
#include <string>

#include "outputs/output.h"
#include "outputs/report.h"

namespace lagscan::matrix {
namespace {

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
    page.names = v.names;
    for (const real_array* values : *v.signals) page.signals.emplace_back(values->buffer, static_cast<std::size_t>(values->count));
    if (settings.cut.clusters > 0) page.cut = {report_cut::kind::clusters, static_cast<double>(settings.cut.clusters)};
    if (settings.cut.at_similarity) page.cut = {report_cut::kind::threshold, settings.cut.similarity};
    if (ranked_) {
      page.against = true;
      page.reference_name = v.reference;
      page.reference = {v.reference_values->buffer, static_cast<std::size_t>(v.reference_values->count)};
      page.against_values = &v.values;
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
