// The SVG heat map as an output, drawn last, in the tree's order.
#include <memory>
#include <string>

#include "outputs/heatmap.h"
#include "outputs/output.h"

namespace lagscan::matrix {
namespace {

class heatmap_writer final : public output {
 public:
  using output::output;
  stage when() const override { return stage::last; }

 private:
  void write_to(std::FILE* out, const pair_values& v) override {
    write_heatmap(out, v.names, v.values, v.settings.s, *v.tree, v.groups);
  }
};

}  // namespace

std::unique_ptr<output> heatmap_output(const std::string& path) { return std::make_unique<heatmap_writer>(path); }

}  // namespace lagscan::matrix
