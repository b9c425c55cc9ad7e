/*
 * Carries out output_file's write-then-rename. The constructor takes standard output, opens a
 * device or pipe in place, or creates a fresh temporary file beside the target that a link leads
 * to. finish() flushes and closes, and turns any stream error into output_error after removing the
 * temporary. commit() finishes and then renames the temporary over the target, and the destructor
 * removes anything not committed. outputs_among_inputs is the check made before any output is
 * opened, so that no output names an input or another output.
 */
#include "outputs/output_file.h"

#include <cstdint>
#include <random>

#include "platform/files.h"

namespace lagscan::matrix {
namespace {

// Tries this many names before giving up: another run in the same folder
// could hold one, not dozens.
constexpr int temporary_name_tries = 64;

// Always eight lowercase hex digits, filled from the right one nibble at a time: 0x2a gives
// "0000002a".
std::string hex8(std::uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int k = 7; k >= 0; --k, value >>= 4) text[static_cast<std::size_t>(k)] = digits[value & 0xfu];
  return text;
}

}  // namespace

output_file::output_file(const std::string& path, bool binary) : path_(path) {
  if (path_.empty()) {
    file_ = stdout;
    return;
  }
  if (platform::is_device_or_pipe(path_.c_str())) {
    file_ = platform::open_file(path_.c_str(), binary ? "wb" : "w");
    if (file_ == nullptr) throw output_error("cannot write " + path_);
    return;
  }
  // Renaming over a link would put a file in its place.
  target_ = platform::link_target(path_.c_str());
  const char* target = target_.c_str();
  // Replacing a target that we could not write ourselves (read-only, a
  // folder) would be a way round its protection.
  if (platform::file_size(target) >= 0) {
    // Opening with "r+" asks for write access without truncating, so the probe leaves the target's
    // contents as they were and is closed at once.
    std::FILE* existing = platform::open_file(target, "r+");
    if (existing == nullptr) throw output_error("cannot write " + path_);
    std::fclose(existing);
  }
  std::random_device seed;
  std::mt19937 names(seed());
  // Each try draws a new random suffix, and the loop stops at the first name that could be
  // created.
  for (int k = 0; k < temporary_name_tries && file_ == nullptr; ++k) {
    temporary_ = target_ + "." + hex8(static_cast<std::uint32_t>(names())) + ".tmp";
    file_ = platform::create_temporary_file(temporary_.c_str(), binary);
  }
  if (file_ == nullptr) {
    temporary_.clear();
    throw output_error("cannot write " + path_);
  }
}

output_file::~output_file() {
  if (!committed_) discard();
}

// Resets file_ and temporary_, so a second call (a failed finish, then the destructor) closes and
// removes nothing again; standard output is never closed.
void output_file::discard() noexcept {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    platform::remove_file(temporary_.c_str());
    platform::forget_on_signal(temporary_.c_str());
  }
  temporary_.clear();
}

void output_file::finish() {
  if (finished_) return;
  finished_ = true;
  // ferror catches a write that failed earlier even when this last flush succeeds; the report
  // writer leaves fwrite's results unchecked and relies on this flag.
  bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  if (file_ != stdout) {
    // fclose runs even after a failed flush, so the handle is released; file_ is cleared so that
    // discard() does not close it again.
    failed = std::fclose(file_) != 0 || failed;
    file_ = nullptr;
  }
  if (failed) {
    discard();
    throw output_error("cannot write " + (path_.empty() ? std::string("standard output") : path_));
  }
}

void output_file::commit() {
  finish();
  // With no temporary (standard output, a device) there is nothing to rename, and committing only
  // finishes.
  if (!temporary_.empty() && !platform::replace_file(temporary_.c_str(), target_.c_str())) {
    discard();
    throw output_error("cannot write " + path_);
  }
  platform::forget_on_signal(temporary_.c_str());
  temporary_.clear();
  committed_ = true;
}

std::string outputs_among_inputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                                 const std::vector<std::string>& inputs) {
  // Each input is looked at once, however many outputs there are.
  struct place {
    platform::file_id id;
    bool exists = false;
  };
  auto place_of = [](const std::string& path) {
    place p;
    p.exists = platform::identify_file(path.c_str(), p.id);
    return p;
  };
  // A file that exists is one by its identity; paths where none is yet
  // are one by their spelling.
  auto same = [](const place& a, const std::string& a_path, const place& b, const std::string& b_path) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.id == b.id : platform::same_path(a_path.c_str(), b_path.c_str());
  };
  std::vector<place> input_places;
  input_places.reserve(inputs.size());
  for (const std::string& input : inputs) input_places.push_back(place_of(input));
  std::vector<place> output_places;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const auto& [option, path] = outputs[k];
    output_places.push_back(place_of(path));
    if (path.empty()) continue;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (same(output_places[k], path, input_places[i], inputs[i])) {
        // Names the input's own spelling when the match is by identity under another one, e.g.
        // output ./x.tsv against input x.tsv.
        std::string named = inputs[i] == path ? "" : " (as " + inputs[i] + ")";
        return option + " " + path + " is also an input" + named + ": an output never overwrites an input";
      }
    }
    for (std::size_t other = 0; other < k; ++other) {
      const std::string& other_path = outputs[other].second;
      if (!other_path.empty() && same(output_places[k], path, output_places[other], other_path)) {
        return option + " " + path + " is also the output of " + outputs[other].first;
      }
    }
  }
  return "";
}

}  // namespace lagscan::matrix
