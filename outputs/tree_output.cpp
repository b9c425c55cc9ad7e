// The tree as an output, one merge a line.
#include <memory>
#include <string>

#include "groups/groups.h"
#include "outputs/output.h"
#include "outputs/table.h"

namespace lagscan::matrix {
namespace {

class tree_writer final : public output {
 public:
  using output::output;
  stage when() const override { return stage::from_tree; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    write_prepared_line(out, v.settings.prepared);
    write_tree(out, *v.tree);
  }
};

}  // namespace

std::unique_ptr<output> tree_output(const std::string& path) { return std::make_unique<tree_writer>(path); }

}  // namespace lagscan::matrix
