// The processing steps on the built program: a processed value is lagscan's
// on the processed files, every output of a processed run names the
// processing (and no other run's bytes change), a step that does not fit
// is refused naming it, and the parts of tiles carry the processing so that
// merge joins only parts processed alike.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "matrix/center.h"
#include "prepare/prepared.h"
#include "tools/lagscan-matrix/matrix_fixture.h"

namespace lagscan::testing {
namespace {

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string xy_text(const real_array& y) {
  std::string text;
  char line[64];
  for (std::int32_t i = 0; i < y.count; ++i) {
    std::snprintf(line, sizeof line, "%d %.17g\n", i, y[i]);
    text += line;
  }
  return text;
}

class prepared_run : public matrix_command {
 protected:
  // Peaks on sloping backgrounds of their own, with noise: p0.xy ...; and
  // beside each, as q0.xy ... (c0.xy ... with `center`), its values run
  // through `steps` (and centred) by the library, written with 17 digits.
  std::vector<std::string> write_files(int count, int n, const preparation::pipeline& steps, bool center) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 0.5);
    const preparation::prepared_pipeline ready(steps);
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
      real_array y;
      for (int i = 0; i < n; ++i) {
        const double peak = 40.0 * std::exp(-0.5 * std::pow((i - 20.0 - 3 * (k % 4)) / 2.5, 2.0));
        y.append(5.0 * k + 0.2 * (k + 1) * i + peak + noise(rng));
      }
      names.push_back(numbered_file("p", k));
      data.write(names.back(), xy_text(y));
      ready.apply(y, nullptr);
      if (center) matrix::center_values(y);
      data.write(numbered_file(center ? "c" : "q", k), xy_text(y));
    }
    return names;
  }

  static preparation::pipeline steps_of(const char* baseline, const char* smooth) {
    preparation::pipeline steps;
    steps.baseline = preparation::parse_baseline(baseline);
    steps.smoothing = preparation::parse_smoothing(smooth);
    return steps;
  }
};

TEST_F(prepared_run, a_processed_value_is_lagscans_on_the_processed_files) {
  for (bool center : {false, true}) {
    const std::vector<std::string> names = write_files(5, 60, steps_of("snip:6", "sg:7:2"), center);
    std::vector<std::string> args = {"--baseline", "snip:6", "--smooth", "sg:7:2", "--format", "long", "9"};
    if (center) args.insert(args.begin(), "--center");
    process_result all = matrix(with(args, names));
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    auto rows = split_lines(all.out, '\t');
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0][0], center ? "# prepared: baseline snip:6; smooth sg:7:2; center"
                                 : "# prepared: baseline snip:6; smooth sg:7:2");
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const std::string a = (center ? "c" : "q") + rows[k][0].substr(1);
      const std::string b = (center ? "c" : "q") + rows[k][1].substr(1);
      EXPECT_EQ(rows[k][2], lagscan_value(a, b, "9")) << rows[k][0] << " " << rows[k][1];
    }
    // --against processes the reference as it processes the rest.
    process_result one = matrix(with({"--baseline", "snip:6", "--smooth", "sg:7:2", "--against", names[0], "9"},
                                     {names[1], names[2]}));
    ASSERT_EQ(one.status, 0) << one.err;
    if (center) continue;
    for (const auto& row : split_lines(one.out, '\t')) {
      if (row[0] == "file" || row[0][0] == '#') continue;
      EXPECT_EQ(row[1], lagscan_value("q0.xy", "q" + row[0].substr(1), "9")) << row[0];
    }
  }
}

// Every text output of a processed run opens with the same line, in every
// form and face of the run; a run asked for no step (--center alone
// included) writes what it wrote before, without it.
TEST_F(prepared_run, every_output_names_the_processing_and_only_when_asked) {
  const std::vector<std::string> names = write_files(4, 40, steps_of("min:9", "mean:3"), false);
  const std::string line = "# prepared: x-range 2:35; baseline min:9; smooth mean:3; derivative 1:5:2";
  // Typed in another order than they run.
  const std::vector<std::string> steps = {"--derivative", "1:5:2", "--smooth", "mean:3", "--baseline", "min:9",
                                          "--x-range", "2:35"};
  struct form {
    std::vector<std::string> args;
    std::vector<std::string> files_written;  // besides standard output
  };
  const std::vector<form> forms = {
      {{"5"}, {}},
      {{"--format", "csv", "5"}, {}},
      {{"--format", "long", "5"}, {}},
      {{"--top", "2", "5"}, {}},
      {{"--min-similarity", "0.5", "5"}, {}},
      {{"--fast", "5"}, {}},
      {{"--against", "p0.xy", "5"}, {}},
      {{"--clusters", "2", "--clusters-out", "groups.tsv", "--tree-out", "tree.txt", "5"}, {"groups.tsv", "tree.txt"}},
      {{"--clusters", "2", "5"}, {}},
  };
  for (const form& f : forms) {
    process_result plain = matrix(with(f.args, names));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("# prepared"), std::string::npos);
    for (const std::string& file : f.files_written) {
      EXPECT_EQ(read_file(data.path() / file).find("# prepared"), std::string::npos) << file;
    }
    process_result centred = matrix(with(with({"--center"}, f.args), names));
    EXPECT_EQ(centred.out.find("# prepared"), std::string::npos);

    process_result processed = matrix(with(with(steps, f.args), names));
    ASSERT_EQ(processed.status, 0) << processed.err;
    EXPECT_EQ(processed.err, "");
    EXPECT_EQ(processed.out.rfind(line + "\n", 0), 0u) << f.args[0] << ": " << processed.out;
    EXPECT_EQ(processed.out.find("# prepared", 1), std::string::npos) << "said once";
    for (const std::string& file : f.files_written) {
      EXPECT_EQ(with_lf_line_ends(read_file(data.path() / file)).rfind(line + "\n", 0), 0u) << file;
    }
  }
  // Blocks of rows: the line with the first alone, so that the blocks one
  // after the other are the whole table's text.
  std::string blocks;
  for (const char* block : {"--rows=1/2", "--rows=2/2"}) blocks += matrix(with(with(steps, {block, "5"}), names)).out;
  EXPECT_EQ(blocks, matrix(with(with(steps, {"5"}), names)).out);
  // The report's data say it too.
  ASSERT_EQ(matrix(with(with(steps, {"--report", "page.html", "5"}), names)).status, 0);
  EXPECT_NE(read_file(data.path() / "page.html").find("\"prepared\":\"x-range 2:35; baseline min:9;"), std::string::npos);
  ASSERT_EQ(matrix(with({"--report", "plain.html", "5"}, names)).status, 0);
  EXPECT_EQ(read_file(data.path() / "plain.html").find("\"prepared\""), std::string::npos);
}

TEST_F(prepared_run, a_step_that_does_not_fit_is_refused_naming_it) {
  const std::vector<std::string> names = write_files(3, 30, preparation::pipeline{}, false);
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<refusal> refusals = {
      {{"--smooth", "sg:10:3"}, "--smooth sg:10:3: the window must be odd (it is centred on each value)"},
      {{"--smooth", "sg:7:7"}, "--smooth sg:7:7: the order must be less than the window"},
      {{"--derivative", "2:7:1"}, "--derivative 2:7:1: the order must be at least the derivative"},
      {{"--baseline", "als:-1:0.1"}, "--baseline als:-1:0.1: the penalty must be a number above 0"},
      {{"--baseline", "min:31"}, "p0.xy: --baseline min:31: the window is longer than the signal (30 values)"},
      {{"--smooth", "sg:31:2"}, "p0.xy: --smooth sg:31:2: the window is longer than the signal (30 values)"},
      {{"--x-range", "40:50"}, "p0.xy: --x-range 40:50: no value lies in it (x runs from 0 to 29)"},
      {{"--x-range", "5:3"}, "--x-range 5:3: FROM is above TO"},
  };
  for (const refusal& c : refusals) {
    for (const char* mode : {"all pairs", "against", "tile"}) {
      std::vector<std::string> args = c.args;
      if (std::string(mode) == "against") args = with(args, {"--against", names[0]});
      if (std::string(mode) == "tile") args = with(args, {"--tile", "1/1", "-o", "part"});
      process_result r = matrix(with(with(args, {"5"}), names));
      EXPECT_EQ(r.status, 2) << mode << ": " << c.message;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n") << mode;
    }
  }
}

// Parts record their processing: those processed alike merge to the one
// run's bytes, its line first; a part processed otherwise, or not at all,
// is refused, as a --center part is among plain ones.
TEST_F(prepared_run, merge_joins_only_parts_processed_alike) {
  const std::vector<std::string> names = write_files(6, 40, preparation::pipeline{}, false);
  const std::vector<std::string> steps = {"--baseline", "poly:1", "--smooth", "sg:5:2"};
  for (int t = 1; t <= 3; ++t) {
    const std::string tile = std::to_string(t) + "/2";
    ASSERT_EQ(matrix(with(with(steps, {"--tile", tile, "-o", "part-" + std::to_string(t), "5"}), names)).status, 0);
    ASSERT_EQ(matrix(with({"--tile", tile, "-o", "plain-" + std::to_string(t), "5"}, names)).status, 0);
  }
  ASSERT_EQ(matrix(with({"--baseline", "poly:2", "--smooth", "sg:5:2", "--tile", "1/2", "-o", "other-1", "5"}, names))
                .status,
            0);
  process_result merged = matrix({"merge", "part-3", "part-1", "part-2"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, matrix(with(with(steps, {"--format", "long", "5"}), names)).out);
  EXPECT_EQ(merged.out.rfind("# prepared: baseline poly:1; smooth sg:5:2\n", 0), 0u);
  EXPECT_EQ(matrix({"merge", "plain-1", "plain-2", "plain-3"}).out, matrix(with({"--format", "long", "5"}, names)).out);
  struct refusal {
    std::vector<std::string> parts;
    std::string message;
  };
  const std::vector<refusal> refusals = {
      {{"part-2", "part-3", "other-1"},
       "other-1 does not belong with part-2: prepared as baseline poly:2; smooth sg:5:2, not baseline poly:1; smooth "
       "sg:5:2"},
      {{"part-2", "part-3", "plain-1"},
       "plain-1 does not belong with part-2: without processing, not baseline poly:1; smooth sg:5:2"},
      {{"plain-2", "plain-3", "part-1"},
       "part-1 does not belong with plain-2: prepared as baseline poly:1; smooth sg:5:2, not unprocessed"},
  };
  for (const refusal& c : refusals) {
    process_result r = matrix(with({"merge"}, c.parts));
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
  }
}

// The note that offsets or backgrounds may decide the values: once, on
// standard error, only when the values or the groups look so and no
// processing was asked for; the outputs are the same bytes either way.
TEST_F(prepared_run, a_run_whose_values_look_decided_by_backgrounds_says_so_once) {
  // Twelve files of one small peak on backgrounds 10^3 times larger: every
  // value is about 1, and the groups follow the backgrounds.
  std::vector<std::string> names;
  for (int k = 0; k < 12; ++k) {
    real_array y;
    for (int i = 0; i < 50; ++i) {
      const double peak = std::exp(-0.5 * std::pow((i - 10.0 - 3 * (k % 3)) / 2.0, 2.0));
      y.append(1000.0 * (1 + k) + (k == 11 ? 50.0 * i : 0.5 * i) + peak);
    }
    names.push_back(numbered_file("b", k));
    data.write(names.back(), xy_text(y));
  }
  const std::string note_tail =
      ": offsets or backgrounds, not the signals' shapes, may decide the values; --center, --baseline and --smooth "
      "take them off (docs/prepare.md)\n";
  struct hint_case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<hint_case> cases = {
      {{"5"}, "lagscan-matrix: note: every value is 0.99 or more" + note_tail},
      {{"--against", "b0.xy", "5"}, "lagscan-matrix: note: every value is 0.99 or more" + note_tail},
      {{"-q", "5"}, ""},
      {{"--center", "5"}, ""},
      {{"--baseline", "min:11", "5"}, ""},
      {{"--rows", "1/2", "5"}, ""},  // a block of rows is not the whole table
  };
  for (const hint_case& c : cases) {
    process_result r = matrix(with(c.args, names));
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // One group of nearly all: ten noisy files of one shape against one of
  // another, cut in two.
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<std::string> alike;
  for (int k = 0; k < 11; ++k) {
    real_array y;
    for (int i = 0; i < 50; ++i) y.append(k == 10 ? std::cos(0.9 * i) : std::sin(0.2 * i) + noise(rng));
    alike.push_back(numbered_file("g", k));
    data.write(alike.back(), xy_text(y));
  }
  const std::vector<std::string> cut = {"--clusters", "2", "5"};
  process_result raw = matrix(with(cut, alike));
  EXPECT_EQ(raw.err, "lagscan-matrix: note: one group holds 10 of the 11 files" + note_tail);
  EXPECT_EQ(matrix(with(with({"--smooth", "mean:3"}, cut), alike)).err, "");
  // The note changes no byte of the output.
  EXPECT_EQ(raw.out, matrix(with(with({"-q"}, cut), alike)).out);
}

}  // namespace
}  // namespace lagscan::testing
