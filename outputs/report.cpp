/*
 * Writes the report page by copying the built-in HTML template to a sink. Its @style@, @script@
 * and @version@ markers are replaced with built-in text, and @data@ with one JSON object made
 * here. That object holds the run's settings, the colour scale and the names, then the signals.
 * After these come either the --against values and the reference, or the tree order and joins, the
 * table and the cut. Signals and the table are written exactly or summarised against the budgets
 * in report.h. Arrays go out as base64 in pieces, and the sink decides whether the text goes to a
 * FILE stream or to one string.
 */
#include "outputs/report.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>

#include "outputs/block_means.h"
#include "outputs/colour_scale.h"
#include "outputs/json.h"
#include "outputs/report_page.h"
#include "outputs/table.h"

namespace lagscan::matrix {
namespace {

// Writes base64 in pieces, so that a large array never needs its text whole.
void write_base64(report_sink& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // A multiple of 3 bytes, so every piece except the last encodes without padding and the pieces
  // join into one valid base64 text. Each 12288-byte piece becomes 16384 characters.
  constexpr std::size_t piece = 3 * 4096;
  out.write("\"");
  for (std::size_t at = 0; at < size; at += piece) {
    const std::string text = base64(bytes + at, std::min(piece, size - at));
    out.write(text);
  }
  out.write("\"");
}

template <typename T>
void write_array(report_sink& out, const char* key, const std::vector<T>& values) {
  out.write("\"" + std::string(key) + "\":");
  write_base64(out, values.data(), values.size() * sizeof(T));
}

void write_number(report_sink& out, const char* key, double value) {
  // The page reads null as no number.
  out.write("\"" + std::string(key) + "\":" + json_number(value));
}

// The colour scale of the map, the heat map's own.
void write_scale(report_sink& out) {
  std::string text = "\"scale\":{\"points\":[";
  for (std::size_t k = 0; k < std::size(scale_points); ++k) {
    text += (k > 0 ? "," : "") + json_number(scale_points[k]);
  }
  text += "],\"colours\":[";
  for (std::size_t k = 0; k < std::size(scale_colours); ++k) {
    text += (k > 0 ? ",\"" : "\"") + hex_digits(scale_colours[k]) + "\"";
  }
  out.write(text + "],\"none\":\"" + hex_digits(not_a_number_colour) + "\"}");
}

// Each signal's least and greatest value over runs of `width` samples.
void envelope(std::span<const double> values, std::size_t width, std::vector<float>& low, std::vector<float>& high) {
  // Runs start at multiples of width, and the last one may be shorter: 10 samples at width 4 give
  // runs 0-3, 4-7 and 8-9. Results are appended, so one pair of vectors gathers every signal in
  // turn.
  for (std::size_t at = 0; at < values.size(); at += width) {
    // The first sample seeds both bounds. A NaN there also stays, since no comparison with it is
    // true, so any NaN in a run leaves both of its bounds NaN.
    double lo = values[at];
    double hi = values[at];
    for (std::size_t k = at + 1; k < std::min(values.size(), at + width); ++k) {
      // NaN stays: a run with one shows none of its numbers.
      if (std::isnan(values[k]) || values[k] < lo) lo = values[k];
      if (std::isnan(values[k]) || values[k] > hi) hi = values[k];
    }
    low.push_back(static_cast<float>(lo));
    high.push_back(static_cast<float>(hi));
  }
}

// How the signals are held: every value, or envelopes of runs of `width`
// samples, chosen for the whole page (the reference included) at once.
struct signal_plan {
  bool exact = true;
  std::size_t width = 1;
  std::size_t buckets = 0;
};

// Exact while items * count fits within exact_signal_values. Otherwise each item gets at least 16
// buckets, about envelope_values / 2 in all, because a bucket stores two floats; max(items, 1)
// keeps the division defined. For example, 3 items of 2,000,000 samples: buckets_each = 524288 / 3
// = 174762, width = ceil(2e6 / 174762) = 12, buckets = ceil(2e6 / 12) = 166667.
signal_plan plan_signals(std::size_t items, std::size_t count) {
  signal_plan plan;
  plan.buckets = count;
  if (items * count <= exact_signal_values) return plan;
  const std::size_t buckets_each = std::max<std::size_t>(16, envelope_values / 2 / std::max<std::size_t>(items, 1));
  plan.exact = false;
  plan.width = (count + buckets_each - 1) / buckets_each;
  plan.buckets = (count + plan.width - 1) / plan.width;
  return plan;
}

void write_signal(report_sink& out, const signal_plan& plan, std::span<const std::span<const double>> signals,
                  const char* exact_key) {
  if (plan.exact) {
    std::vector<double> all;
    for (std::span<const double> values : signals) all.insert(all.end(), values.begin(), values.end());
    write_array(out, exact_key, all);
    return;
  }
  std::vector<float> low;
  std::vector<float> high;
  low.reserve(signals.size() * plan.buckets);
  high.reserve(signals.size() * plan.buckets);
  for (std::span<const double> values : signals) envelope(values, plan.width, low, high);
  write_array(out, "min", low);
  out.write(",");
  write_array(out, "max", high);
}

void write_data(report_sink& out, const report_input& input, int threads) {
  const std::size_t n = input.names.size();
  // Taken from the first signal, or from the reference when the page holds no file; every signal
  // is assumed to have this length.
  const std::size_t count = input.signals.empty() ? input.reference.size() : input.signals.front().size();
  out.write(std::string("{\"version\":1,\"mode\":\"") + (input.against ? "against" : "pairs") + "\",\"s\":" +
            std::to_string(input.s) + ",\"digits\":" + std::to_string(input.digits) + ",\"count\":" +
            std::to_string(count) + ",\"fast\":" + (input.fast ? "true" : "false") + ",\"center\":" +
            (input.center ? "true" : "false") + ",");
  if (!input.prepared.empty()) out.write("\"prepared\":" + json_text(input.prepared) + ",");
  write_scale(out);
  out.write(",\"names\":[");
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out.write(",");
    const std::string text = json_text(input.names[i]);
    out.write(text);
  }
  out.write("],");
  // In --against mode the reference counts as one more item, so a single plan covers the files and
  // the reference at the same resolution.
  const signal_plan plan = plan_signals(n + (input.against ? 1 : 0), count);
  if (plan.exact) {
    out.write("\"signals\":{\"kind\":\"exact\",");
  } else {
    out.write("\"signals\":{\"kind\":\"envelope\",\"width\":" + std::to_string(plan.width) + ",\"buckets\":" +
              std::to_string(plan.buckets) + ",");
  }
  write_signal(out, plan, input.signals, "values");
  out.write("}");

  if (input.against) {
    out.write(",\"against\":{\"reference\":");
    const std::string text = json_text(input.reference_name);
    out.write(text);
    out.write(",\"files\":" + std::to_string(std::max(input.against_files, n)) + ",");
    write_array(out, "values", *input.against_values);
    out.write(",");
    // Wrapped as a one-signal list so that write_signal treats it with the same plan, under the
    // key "signal" when exact.
    const std::span<const double> reference[] = {input.reference};
    write_signal(out, plan, reference, "signal");
    out.write("}}");
    return;
  }

  const std::vector<double>& table = *input.table;
  const cluster_tree& tree = *input.tree;
  std::vector<std::size_t> order = leaf_order(tree);
  std::vector<std::int32_t> order32(order.begin(), order.end());
  out.write(",");
  write_array(out, "order", order32);
  std::vector<std::int32_t> a;
  std::vector<std::int32_t> b;
  std::vector<double> height;
  for (const merge& m : tree.merges) {
    a.push_back(static_cast<std::int32_t>(m.a));
    b.push_back(static_cast<std::int32_t>(m.b));
    height.push_back(m.height);
  }
  out.write(",\"tree\":{");
  write_array(out, "a", a);
  out.write(",");
  write_array(out, "b", b);
  out.write(",");
  write_array(out, "height", height);
  out.write("},\"table\":{");
  if (n <= exact_table_files) {
    std::vector<double> upper;
    upper.reserve(n * (n + 1) / 2);
    // Row i adds columns i to n - 1, so the upper triangle with its diagonal holds n(n+1)/2
    // values: n = 3 gives (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
    for (std::size_t i = 0; i < n; ++i) upper.insert(upper.end(), table.begin() + static_cast<std::ptrdiff_t>(i * n + i),
                                                     table.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    out.write("\"kind\":\"exact\",");
    write_array(out, "values", upper);
    out.write("}");
  } else {
    // block is the number of files along one side of a block, and side is ceil(n / block). For
    // example, n = 1201 gives block = ceil(1201 / 500) = 3 and side = ceil(1201 / 3) = 401.
    const std::size_t block = (n + block_sides - 1) / block_sides;
    const std::size_t side = (n + block - 1) / block;
    out.write("\"kind\":\"blocks\",\"block\":" + std::to_string(block) + ",\"side\":" + std::to_string(side) + ",");
    const std::vector<double> means = block_means(table, n, order, block, threads);
    write_array(out, "means", std::vector<float>(means.begin(), means.end()));
    out.write("}");
    const std::size_t most = std::min(nearest_files, n - 1);
    std::vector<std::int32_t> nearest = nearest_of(table, n, most, threads);
    std::vector<double> values(nearest.size());
    for (std::size_t k = 0; k < nearest.size(); ++k) {
      // nearest holds `most` entries per row, so k / most is the row and the entry is the column.
      // Here n > exact_table_files, so n - 1 >= most, every row is full, and no -1 is ever used as
      // an index.
      values[k] = table[(k / most) * n + static_cast<std::size_t>(nearest[k])];
    }
    out.write(",\"nearest\":{\"k\":" + std::to_string(most) + ",");
    write_array(out, "index", nearest);
    out.write(",");
    write_array(out, "value", values);
    out.write("}");
  }
  if (input.cut.how != report_cut::kind::none) {
    out.write(std::string(",\"cut\":{\"kind\":\"") +
              (input.cut.how == report_cut::kind::clusters ? "clusters" : "threshold") + "\",");
    write_number(out, "value", input.cut.value);
    if (input.groups != nullptr) {
      // The medoids of the run's cut, for pages too large to find them.
      const std::size_t groups = input.groups->sizes.size();
      out.write(",\"kept\":" + std::to_string(n - groups) + ",");
      std::vector<std::int32_t> medoids(input.groups->representative.begin(), input.groups->representative.end());
      write_array(out, "medoids", medoids);
    }
    out.write("}");
  }
  out.write("}");
}

}  // namespace

std::vector<std::int32_t> nearest_of(const std::vector<double>& table, std::size_t n, std::size_t most, int threads) {
  // Filled with -1 first, so a row with fewer than `most` other files keeps -1 in its unused
  // places; with most 0 the result is empty.
  std::vector<std::int32_t> nearest(n * most, -1);
  if (most == 0) return nearest;
  const auto rows = static_cast<std::int64_t>(n);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
  // Each row writes only its own `most` slots, so rows run in parallel without locking; rows are
  // dealt out dynamically in chunks of 64.
  for (std::int64_t r = 0; r < rows; ++r) {
    const auto i = static_cast<std::size_t>(r);
    const double* row = table.data() + i * n;
    // The best so far, best first; a value that does not beat the last is
    // passed over at the cost of one comparison.
    std::vector<std::size_t> held;
    held.reserve(most + 1);
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      if (held.size() == most && !nearer(row[j], j, row[held.back()], held.back())) continue;
      // Walks back from the end while the new file beats the one before, which keeps held sorted;
      // dropping the worst afterwards keeps at most `most` entries. For example, with most 2 and
      // held values 0.9, 0.7, a new 0.8 lands between them and the 0.7 is dropped.
      auto at = held.end();
      while (at != held.begin() && nearer(row[j], j, row[*(at - 1)], *(at - 1))) --at;
      held.insert(at, j);
      if (held.size() > most) held.pop_back();
    }
    for (std::size_t k = 0; k < held.size(); ++k) nearest[i * most + k] = static_cast<std::int32_t>(held[k]);
  }
  return nearest;
}

void write_report(std::FILE* out, const report_input& input, int threads) {
  // A failed write shows in the stream's error flag, which the caller checks.
  class file_sink : public report_sink {
   public:
    explicit file_sink(std::FILE* file) : file_(file) {}
    void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_); }

   private:
    std::FILE* file_;
  } sink(out);
  write_report(sink, input, threads);
}

std::string report_page(const report_input& input, int threads) {
  class text_sink : public report_sink {
   public:
    void write(std::string_view text) override { page.append(text); }
    std::string page;
  } sink;
  write_report(sink, input, threads);
  return std::move(sink.page);
}

void write_report(report_sink& out, const report_input& input, int threads) {
  const std::string_view page = report_page_html();
  const std::pair<std::string_view, std::string_view> parts[] = {
      {"@style@", report_page_css()}, {"@script@", report_page_js()}, {"@version@", report_page_version()}};
  std::size_t at = 0;
  // Copies text up to each '@' and tries the markers there. An '@' that starts none of them is
  // copied as itself and the scan moves on one character, so a stray '@' passes through unchanged.
  while (at < page.size()) {
    const std::size_t mark = page.find('@', at);
    if (mark == std::string_view::npos) {
      out.write(page.substr(at));
      break;
    }
    out.write(page.substr(at, mark - at));
    at = mark;
    bool replaced = false;
    for (const auto& [key, text] : parts) {
      if (page.compare(at, key.size(), key) == 0) {
        out.write(text);
        at += key.size();
        replaced = true;
      }
    }
    // Tried only when no other marker matched; the JSON is streamed into the sink at this point
    // rather than built beforehand.
    if (!replaced && page.compare(at, 6, "@data@") == 0) {
      write_data(out, input, threads);
      at += 6;
      replaced = true;
    }
    if (!replaced) {
      out.write("@");
      ++at;
    }
  }
}

}  // namespace lagscan::matrix
