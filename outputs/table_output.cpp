// The table as an output: all pairs (or a block of its rows, whole or a
// block at a time), each file's nearest, or --against's list.
#include <memory>
#include <string>

#include "outputs/output.h"
#include "outputs/table.h"

namespace lagscan::matrix {
namespace {

class table_writer final : public output {
 public:
  using output::output;
  stage when() const override { return stage::before_tree; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    const table_options& table = v.settings.table;
    if (table.header) write_prepared_line(out, v.settings.prepared);  // once, with the first block of rows
    if (!v.reference.empty()) {
      write_against(out, v.reference, v.names, v.values, table);
    } else if (v.nearest != nullptr) {
      write_nearest(out, v.names, *v.nearest, table);
    } else if (v.row_blocks != nullptr) {
      (*v.row_blocks)([&](const std::vector<double>& values, row_range rows) {
        write_all_pairs(out, v.names, values, rows.first, rows.end, table);
      });
    } else {
      write_all_pairs(out, v.names, v.values, v.rows.first, v.rows.end, table);
    }
  }
};

}  // namespace

std::unique_ptr<output> table_output(const std::string& path) { return std::make_unique<table_writer>(path); }

}  // namespace lagscan::matrix
