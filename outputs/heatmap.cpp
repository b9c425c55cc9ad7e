#include "outputs/heatmap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "outputs/block_means.h"
#include "outputs/colour_scale.h"

namespace lagscan::matrix {
namespace {

std::string hex(const colour& c) { return "#" + hex_digits(c); }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string xml_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// Where a dendrogram goes: the leaves' axis starts at `start` (the map's
// edge) with `cell` units a block; heights run from `tips` (height 0) back
// to `root` (the highest join).
struct dendrogram_place {
  double root;
  double start;
  double tips;
  double cell;
};

// The two dendrograms, left of the rows and above the columns, as paths:
// each join a bracket from its parts' heights up to its own. Only the top
// m - 1 joins of a map of m blocks a side are drawn, so the tree has the
// map's resolution: below them each cluster (a run of the order) ends as a
// leaf of height 0 at the middle of its run. With groups, a dashed line at
// the cut.
std::string dendrograms(const cluster_tree& tree, const std::vector<std::size_t>& order, std::size_t block,
                        const grouping* groups, const dendrogram_place& rows, const dendrogram_place& columns) {
  const std::size_t n = tree.leaves;
  if (n < 2) return "";
  const std::size_t blocks = (n + block - 1) / block;
  const std::size_t first_drawn = n - 1 - std::min(n - 1, blocks - 1);
  // Each cluster's run of the order, its place along the axis (in blocks)
  // and its height as drawn.
  std::vector<std::size_t> low(2 * n - 1);
  std::vector<std::size_t> high(2 * n - 1);
  std::vector<double> place(2 * n - 1);
  std::vector<double> height(2 * n - 1, 0.0);
  for (std::size_t k = 0; k < n; ++k) low[order[k]] = high[order[k]] = k;
  const auto middle = [&](std::size_t c) {
    return static_cast<double>(low[c] + high[c] + 1) / 2.0 / static_cast<double>(block);
  };
  for (std::size_t c = 0; c < n; ++c) place[c] = middle(c);
  const double tallest = tree.merges.back().height > 0.0 ? tree.merges.back().height : 1.0;
  std::string rows_path;
  std::string columns_path;
  auto bracket = [&](const dendrogram_place& p, bool across, double p1, double h1, double p2, double h2, double h) {
    auto along = [&](double at) { return number(p.start + p.cell * at); };
    auto up = [&](double at) { return number(p.tips + (p.root - p.tips) * at / tallest); };
    // Rows: height runs along x; columns: along y.
    if (!across) {
      return "M" + up(h1) + " " + along(p1) + "H" + up(h) + "V" + along(p2) + "H" + up(h2);
    }
    return "M" + along(p1) + " " + up(h1) + "V" + up(h) + "H" + along(p2) + "V" + up(h2);
  };
  for (std::size_t k = 0; k < tree.merges.size(); ++k) {
    const merge& m = tree.merges[k];
    const std::size_t c = n + k;
    low[c] = std::min(low[m.a], low[m.b]);
    high[c] = std::max(high[m.a], high[m.b]);
    if (k < first_drawn) {
      place[c] = middle(c);
      continue;
    }
    height[c] = m.height;
    place[c] = (place[m.a] + place[m.b]) / 2.0;
    rows_path += bracket(rows, false, place[m.a], height[m.a], place[m.b], height[m.b], height[c]);
    columns_path += bracket(columns, true, place[m.a], height[m.a], place[m.b], height[m.b], height[c]);
  }
  std::string text = "<g fill=\"none\" stroke=\"#333333\" stroke-width=\"0.8\">\n";
  text += "<path d=\"" + rows_path + "\"/>\n<path d=\"" + columns_path + "\"/>\n</g>\n";
  const double leaves_end = static_cast<double>(blocks);
  if (groups != nullptr && groups->cut <= tallest) {
    const double r = rows.tips + (rows.root - rows.tips) * std::max(groups->cut, 0.0) / tallest;
    const double c = columns.tips + (columns.root - columns.tips) * std::max(groups->cut, 0.0) / tallest;
    text += "<g stroke=\"#d95f02\" stroke-width=\"1\" stroke-dasharray=\"4 3\">\n";
    text += "<line x1=\"" + number(r) + "\" y1=\"" + number(rows.start) + "\" x2=\"" + number(r) + "\" y2=\"" +
            number(rows.start + rows.cell * leaves_end) + "\"/>\n";
    text += "<line x1=\"" + number(columns.start) + "\" y1=\"" + number(c) + "\" x2=\"" +
            number(columns.start + columns.cell * leaves_end) + "\" y2=\"" + number(c) + "\"/>\n";
    text += "</g>\n";
  }
  // The height scale under the rows' dendrogram.
  const double y = rows.start + rows.cell * leaves_end + 14.0;
  text += "<g font-size=\"10\" fill=\"#444444\">\n";
  text += "<text x=\"" + number(rows.tips) + "\" y=\"" + number(y) + "\" text-anchor=\"middle\">0</text>\n";
  text += "<text x=\"" + number(rows.root) + "\" y=\"" + number(y) + "\" text-anchor=\"middle\">" +
          number(tallest) + "</text>\n";
  text += "<text x=\"" + number((rows.root + rows.tips) / 2.0) + "\" y=\"" + number(y + 12.0) +
          "\" text-anchor=\"middle\">1 - similarity</text>\n</g>\n";
  return text;
}

// Thin lines across the map between neighbouring files of different groups
// (each group is a run of the order).
std::string group_lines(const grouping& groups, const std::vector<std::size_t>& order, std::size_t block, double left,
                        double top, double cell, double map) {
  std::string text = "<g stroke=\"#000000\" stroke-width=\"0.8\">\n";
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (groups.group_of[order[k]] == groups.group_of[order[k - 1]]) continue;
    const double at = cell * static_cast<double>(k) / static_cast<double>(block);
    text += "<line x1=\"" + number(left) + "\" y1=\"" + number(top + at) + "\" x2=\"" + number(left + map) +
            "\" y2=\"" + number(top + at) + "\"/>\n";
    text += "<line x1=\"" + number(left + at) + "\" y1=\"" + number(top) + "\" x2=\"" + number(left + at) +
            "\" y2=\"" + number(top + map) + "\"/>\n";
  }
  return text + "</g>\n";
}

}  // namespace

std::string short_name(const std::string& name, std::size_t most) {
  std::string printable;
  for (char c : name) printable += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (printable.size() <= most || most < 5) return printable.substr(0, std::max<std::size_t>(most, 1));
  std::size_t head = (most - 3) / 2;
  std::size_t tail = most - 3 - head;
  return printable.substr(0, head) + "..." + printable.substr(printable.size() - tail);
}

namespace {

// What the map says under its title.
std::string heatmap_note(const grouping* groups, std::size_t block) {
  std::string note = "ordered by average-linkage clustering on 1 - similarity";
  if (groups != nullptr) {
    note += "; lines part its " + std::to_string(groups->sizes.size()) +
            (groups->sizes.size() == 1 ? " group" : " groups");
  }
  if (block > 1) {
    note = "blocks of " + std::to_string(block) + " files, each the average of its pairs; " + note +
           "; names left out";
  }
  return note;
}

// Where everything goes: title on top, names left of and above the map,
// legend right.
struct heatmap_layout {
  double cell = 1.0;  // a block's side
  double map = 0.0;   // the map's side
  bool named = false;  // a file a block: the names are written
  double label_font = 4.0;
  std::size_t label_step = 1;  // a name every label_step rows
  double label_room = 10.0;
  double left = 0.0;
  double top = 0.0;
  double legend_x = 0.0;
  double width = 0.0;
  double height = 0.0;
};

constexpr std::size_t longest_name = 24;

heatmap_layout lay_out(const std::vector<std::string>& names, std::size_t block, std::size_t m, std::size_t note_size) {
  constexpr double map_size_target = 800.0;
  constexpr double dendrogram_room = 110.0;
  heatmap_layout at;
  at.cell = m == 0 ? 1.0 : std::min(24.0, map_size_target / static_cast<double>(m));
  at.map = at.cell * static_cast<double>(m);
  at.named = block == 1;
  const double font = std::min(12.0, at.cell * 0.85);
  // A name on every row when the rows are tall enough, else on every k-th.
  at.label_step = font >= 4.0 ? 1 : static_cast<std::size_t>(std::ceil(4.0 / std::max(font, 0.1)));
  at.label_font = std::max(font, 4.0);
  std::size_t widest = 0;
  if (at.named) {
    for (const std::string& name : names) widest = std::max(widest, short_name(name, longest_name).size());
  }
  at.label_room = at.named ? 8.0 + static_cast<double>(widest) * at.label_font * 0.6 : 10.0;
  at.left = 20.0 + dendrogram_room + at.label_room;
  at.top = 60.0 + dendrogram_room + at.label_room;
  at.legend_x = at.left + at.map + 30.0;
  at.height = at.top + std::max(at.map, 220.0) + 40.0;
  // Wide enough for the note under the title too (about 0.6 em a character).
  at.width = std::max(at.legend_x + 90.0, 40.0 + static_cast<double>(note_size) * 12.0 * 0.6);
  return at;
}

std::string svg_head(const heatmap_layout& at, const std::string& title, const std::string& note) {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(at.width) + "\" height=\"" +
          number(at.height) + "\" viewBox=\"0 0 " + number(at.width) + " " + number(at.height) +
          "\" font-family=\"sans-serif\">\n";
  text += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  text += "<text x=\"20\" y=\"28\" font-size=\"18\">" + xml_text(title) + "</text>\n";
  text += "<text x=\"20\" y=\"48\" font-size=\"12\" fill=\"#444444\">" + xml_text(note) + "</text>\n";
  return text;
}

// The cells, row by row, each row written as it is made; neighbouring
// cells of one colour share a rect.
void put_cells(std::FILE* out, const std::vector<double>& cells, std::size_t m, const heatmap_layout& at) {
  std::string text = "<g shape-rendering=\"crispEdges\">\n";
  for (std::size_t r = 0; r < m; ++r) {
    std::size_t c = 0;
    while (c < m) {
      std::string fill = hex(colour_of(cells[r * m + c]));
      std::size_t run = 1;
      while (c + run < m && hex(colour_of(cells[r * m + c + run])) == fill) ++run;
      text += "<rect x=\"" + number(at.left + at.cell * static_cast<double>(c)) + "\" y=\"" +
              number(at.top + at.cell * static_cast<double>(r)) + "\" width=\"" +
              number(at.cell * static_cast<double>(run)) + "\" height=\"" + number(at.cell) + "\" fill=\"" + fill +
              "\"/>\n";
      c += run;
    }
    put(out, text);
    text.clear();
  }
  put(out, text);
}

// The files' names left of the rows and above the columns.
std::string name_labels(const std::vector<std::string>& names, const std::vector<std::size_t>& order,
                        const heatmap_layout& at) {
  const double left = at.left;
  const double top = at.top;
  std::string text = "<g font-size=\"" + number(at.label_font) + "\" fill=\"#000000\">\n";
  for (std::size_t k = 0; k < names.size(); k += at.label_step) {
    std::string label = xml_text(short_name(names[order[k]], longest_name));
    double middle = at.cell * (static_cast<double>(k) + 0.5);
    text += "<text x=\"" + number(left - 4.0) + "\" y=\"" + number(top + middle + at.label_font * 0.35) +
            "\" text-anchor=\"end\">" + label + "</text>\n";
    double x = left + middle + at.label_font * 0.35;
    text += "<text x=\"" + number(x) + "\" y=\"" + number(top - 4.0) + "\" transform=\"rotate(-90 " + number(x) +
            " " + number(top - 4.0) + ")\">" + label + "</text>\n";
  }
  return text + "</g>\n";
}

// The legend: the scale from +1 at the top to -1 at the bottom, and NaN's
// colour under it.
std::string legend(double legend_x, double bar_top) {
  const double bar_height = 200.0;
  std::string text = "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n";
  for (std::size_t k = std::size(scale_points); k-- > 0;) {
    double offset = (1.0 - scale_points[k]) / 2.0;
    text += "<stop offset=\"" + number(offset) + "\" stop-color=\"" + hex(scale_colours[k]) + "\"/>\n";
  }
  text += "</linearGradient></defs>\n";
  text += "<rect x=\"" + number(legend_x) + "\" y=\"" + number(bar_top) + "\" width=\"16\" height=\"" +
          number(bar_height) + "\" fill=\"url(#scale)\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
  for (double tick : {1.0, 0.5, 0.0, -0.5, -1.0}) {
    double y = bar_top + (1.0 - tick) / 2.0 * bar_height;
    text += "<line x1=\"" + number(legend_x + 16.0) + "\" y1=\"" + number(y) + "\" x2=\"" + number(legend_x + 20.0) +
            "\" y2=\"" + number(y) + "\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
    text += "<text x=\"" + number(legend_x + 23.0) + "\" y=\"" + number(y + 4.0) + "\" font-size=\"11\">" +
            (tick > 0 ? "+" : "") + number(tick).substr(0, tick < 0 ? 4 : 3) + "</text>\n";
  }
  text += "<rect x=\"" + number(legend_x) + "\" y=\"" + number(bar_top + bar_height + 12.0) +
          "\" width=\"16\" height=\"10\" fill=\"" + hex(not_a_number_colour) + "\"/>\n";
  text += "<text x=\"" + number(legend_x + 23.0) + "\" y=\"" + number(bar_top + bar_height + 21.0) +
          "\" font-size=\"11\">NaN</text>\n";
  text += "<text x=\"" + number(legend_x) + "\" y=\"" + number(bar_top - 8.0) + "\" font-size=\"11\">similarity</text>\n";
  return text;
}

}  // namespace

void write_heatmap(std::FILE* out, const std::vector<std::string>& names, const std::vector<double>& values,
                   std::int32_t s, const cluster_tree& tree, const grouping* groups) {
  const std::size_t n = names.size();
  const std::vector<std::size_t> order = leaf_order(tree);
  const std::size_t block = n <= max_cells ? 1 : (n + max_cells - 1) / max_cells;
  const std::size_t m = n == 0 ? 0 : (n + block - 1) / block;
  const std::vector<double> cells = block_means(values, n, order, block, 1);
  const std::string note = heatmap_note(groups, block);
  const heatmap_layout at = lay_out(names, block, m, note.size());

  const std::string title =
      "lagscan-matrix: " + std::to_string(n) + (n == 1 ? " file" : " files") + ", s = " + std::to_string(s);
  put(out, svg_head(at, title, note));
  put_cells(out, cells, m, at);
  std::string text = "</g>\n";
  if (at.named) text += name_labels(names, order, at);
  text += dendrograms(tree, order, block, groups, {20.0, at.top, at.left - at.label_room, at.cell},
                      {60.0, at.left, at.top - at.label_room, at.cell});
  if (groups != nullptr) text += group_lines(*groups, order, block, at.left, at.top, at.cell, at.map);
  text += legend(at.legend_x, at.top);
  text += "</svg>\n";
  put(out, text);
}

}  // namespace lagscan::matrix
