// The outputs of lagscan-matrix over their writers (table.h, groups.h,
// heatmap.h).
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outputs/heatmap.h"
#include "outputs/output.h"
#include "outputs/report.h"
#include "outputs/table.h"

namespace lagscan::matrix {
namespace {

class table_writer final : public output {
 public:
  using output::output;
  stage when() const override { return stage::before_tree; }

 private:
  // Chooses one layout in a fixed priority: a reference gives the --against list, then the nearest
  // lists, then the streamed row blocks, and only otherwise the rows held in values. For example,
  // with both a reference and nearest lists set, the --against list wins.
  void write_to(std::FILE* out, const pair_values& v) override {
    if (!v.reference.empty()) {
      write_against(out, v.reference, v.names, v.values, v.table);
    } else if (v.nearest != nullptr) {
      write_nearest(out, v.names, *v.nearest, v.table);
    } else if (v.row_blocks != nullptr) {
      (*v.row_blocks)([&](const std::vector<double>& values, row_range rows) {
        // Called once per block with that block's own row range, in order, so the whole table is
        // never held here.
        write_all_pairs(out, v.names, values, rows.first, rows.end, v.table);
      });
    } else {
      write_all_pairs(out, v.names, v.values, v.rows.first, v.rows.end, v.table);
    }
  }
};

class groups_writer final : public output {
 public:
  using output::output;
  // Dereferences groups without a check, so it must only be written when the run's cut made
  // groups.
  stage when() const override { return stage::from_tree; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override { write_groups(out, v.names, *v.groups); }
};

class tree_writer final : public output {
 public:
  using output::output;
  stage when() const override { return stage::from_tree; }

 private:
  // The tree is dereferenced unchecked; this stage comes after the tree is made.
  void write_to(std::FILE* out, const pair_values& v) override { write_tree(out, *v.tree); }
};

class heatmap_writer final : public output {
 public:
  using output::output;
  // Goes last because it draws the table, the tree and the groups; groups is passed as it is and
  // may be null.
  stage when() const override { return stage::last; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    write_heatmap(out, v.names, v.values, v.s, *v.tree, v.groups);
  }
};

// --against --top K: the page keeps the K files the table lists, best first.
void keep_best(report_input& page, const pair_values& v, std::size_t most, std::vector<double>& best) {
  // order lists file indices best first, at most `most` of them, and names, signals and best are
  // rebuilt in that order. For example, values {0.2, 0.9, 0.5} with most 2 give order {1, 2} and
  // best {0.9, 0.5}.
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
  // The page points at the caller's best, so that vector must outlive the page's writing.
  page.against_values = &best;
}

// The report page: all pairs' from the tree, like the heat map; --against's
// (no tree) before it, with the table.
class report_writer final : public output {
 public:
  report_writer(const std::string& path, bool ranked) : output(path), ranked_(ranked) {}
  // A ranked page needs no tree and goes with the table; the all-pairs page waits for the tree and
  // the groups.
  stage when() const override { return ranked_ ? stage::before_tree : stage::last; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    report_input page;
    page.s = v.s;
    page.digits = v.table.digits;
    page.fast = v.fast;
    page.center = v.center;
    page.names = v.names;
    // The spans refer to the signals' buffers, so those buffers must stay alive until write_report
    // returns.
    for (const real_array* values : *v.signals) page.signals.emplace_back(values->buffer, static_cast<std::size_t>(values->count));
    if (v.clusters > 0) page.cut = {report_cut::kind::clusters, static_cast<double>(v.clusters)};
    // Set second, so a threshold cut overrides a cluster count when both are given.
    if (v.cut_at) page.cut = {report_cut::kind::threshold, v.cluster_at};
    std::vector<double> best;
    if (ranked_) {
      page.against = true;
      page.reference_name = v.reference;
      page.reference = {v.reference_values->buffer, static_cast<std::size_t>(v.reference_values->count)};
      page.against_values = &v.values;
      // The full count is recorded before keep_best shortens names, so it stays above the page's
      // file count when --top trims the list.
      page.against_files = v.names.size();
      if (v.table.top > 0) {
        // The page holds the rows the table shows and no others: with few
        // enough, their signals fit whole and the page's lags are exact.
        keep_best(page, v, static_cast<std::size_t>(v.table.top), best);
      }
    } else {
      page.table = &v.values;
      page.tree = v.tree;
      page.groups = v.groups;
    }
    // best is declared outside the branch because page.against_values may point into it until
    // here.
    write_report(out, page, v.threads);
  }

  bool ranked_;
};

}  // namespace

std::unique_ptr<output> table_output(const std::string& path) { return std::make_unique<table_writer>(path); }
std::unique_ptr<output> groups_output(const std::string& path) { return std::make_unique<groups_writer>(path); }
std::unique_ptr<output> tree_output(const std::string& path) { return std::make_unique<tree_writer>(path); }
std::unique_ptr<output> heatmap_output(const std::string& path) { return std::make_unique<heatmap_writer>(path); }
// Both pages come from one writer; the flag alone selects the stage and the --against layout.
std::unique_ptr<output> report_output(const std::string& path) { return std::make_unique<report_writer>(path, false); }
std::unique_ptr<output> ranked_report_output(const std::string& path) {
  return std::make_unique<report_writer>(path, true);
}

}  // namespace lagscan::matrix
