// The groups of the tree's cut as an output, in TSV.
#include <memory>
#include <string>

#include "groups/groups.h"
#include "outputs/output.h"
#include "outputs/table.h"

namespace lagscan::matrix {
namespace {

class groups_writer final : public output {
 public:
  using output::output;
  stage when() const override { return stage::from_tree; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    write_prepared_line(out, v.settings.prepared);
    write_groups(out, v.names, *v.groups);
  }
};

}  // namespace

std::unique_ptr<output> groups_output(const std::string& path) { return std::make_unique<groups_writer>(path); }

}  // namespace lagscan::matrix
