/*
 * Reads the chosen columns of a delimited table text as numbers. line_cursor hands out the lines
 * that are not comments, with their numbers. The first of them fixes the separator, and its fields
 * decide whether it is a header and what the columns are called. choose turns the column choice
 * into indices. Each later line is then split, checked against the first line's field count, and
 * its chosen cells go to take_cell. A problem of the whole table stops the reading at once, while
 * a bad cell only marks its column. Quoted fields are unescaped over the text itself, so the
 * buffer is changed.
 */
#include "readers/delimited.h"

#include <cstring>

#include "readers/numbers.h"

namespace lagscan::readers {
namespace {

// A byte range of one field; for a quoted field it points at the unescaped text that split wrote
// over the line.
struct field {
  char* begin;
  char* end;
};

// The table's lines that are not comments, one at a time, with their numbers from 1.
class line_cursor {
 public:
  explicit line_cursor(text_buffer& text) : next_(text.buffer), end_(text.buffer + text.size()) {}

  // Answers false once the text is used up. The number counts every line passed, comment lines
  // included, so a problem names the line as the file numbers it; a CR before the LF is dropped,
  // so "1,2\r\n" gives "1,2".
  bool next(char*& begin, char*& end, std::int32_t& line) {
    while (next_ != end_) {
      begin = next_;
      auto* stop = static_cast<char*>(std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
      end = stop != nullptr ? stop : end_;
      next_ = stop != nullptr ? stop + 1 : end_;
      ++line_;
      if (end != begin && end[-1] == '\r') --end;
      const char* first = begin;
      while (first != end && (*first == ' ' || *first == '\t')) ++first;
      if (first == end || *first == '#') continue;
      line = line_;
      return true;
    }
    return false;
  }

 private:
  char* next_;
  char* end_;
  // Counts every line begun, whether or not it is returned.
  std::int32_t line_ = 0;
};

// A TAB outside quotes decides at once; otherwise ';' wins over ',' wherever each appears, so
// "1,5;2,5" gives ';'. A '"' toggles quoting, so separators inside quotes are not counted.
char find_separator(const char* begin, const char* end) {
  bool quoted = false;
  bool semicolon = false;
  bool comma = false;
  for (const char* p = begin; p != end; ++p) {
    if (*p == '"') quoted = !quoted;
    if (quoted) continue;
    if (*p == '\t') return '\t';
    semicolon = semicolon || *p == ';';
    comma = comma || *p == ',';
  }
  return semicolon ? ';' : comma ? ',' : ' ';
}

// The fields of the line [p, end) into fields; a quoted field's doubled
// quotes are made single in place. "" or the line's problem.
std::string split(char* p, char* end, char separator, std::vector<field>& fields) {
  fields.clear();
  // With ' ', runs of blanks separate, so no field is empty; with any other separator each one
  // ends a field, so "a,,b" gives three fields, the middle one empty. TAB counts as a blank unless
  // it is the separator.
  const bool blanks_separate = separator == ' ';
  auto is_blank = [separator](char c) { return c == ' ' || (c == '\t' && separator != '\t'); };
  for (;;) {
    while (p != end && is_blank(*p)) ++p;
    field f{p, p};
    if (p != end && *p == '"') {
      // write trails p, because a doubled quote shrinks to one; so the text "a""b" becomes a"b
      // over the same bytes without write ever passing p.
      char* write = ++p;
      f.begin = write;
      for (;; ++p) {
        if (p == end) return "an unclosed quote";
        if (*p == '"') {
          if (p + 1 == end || p[1] != '"') break;
          ++p;
        }
        *write++ = *p;
      }
      f.end = write;
      // Passes the closing quote.
      ++p;
      while (p != end && is_blank(*p)) ++p;
      // After a closing quote only blanks may come before the separator or the line's end; with
      // blank separation, any other byte starts the next field.
      if (p != end && !blanks_separate && *p != separator) return "text after a closing quote";
    } else {
      while (p != end && (blanks_separate ? !is_blank(*p) : *p != separator)) ++p;
      // Trailing blanks are not part of an unquoted field.
      f.end = p;
      while (f.end != f.begin && is_blank(f.end[-1])) --f.end;
    }
    fields.push_back(f);
    // Trailing blanks add no field when blanks separate.
    if (blanks_separate) {
      while (p != end && is_blank(*p)) ++p;
      if (p == end) return "";
    } else {
      // p sits on a separator here; a separator that ends the line still starts one more field, so
      // "1,2," gives "1", "2" and an empty field.
      if (p == end) return "";
      ++p;
    }
  }
}

// With ',' as separator a comma cannot be a decimal point, so only then is the plain reading used.
bool cell_number(const field& f, char separator, double& value, text_buffer& scratch) {
  return separator == ',' ? whole_number(f.begin, f.end, value, scratch)
                          : whole_number_decimal_comma(f.begin, f.end, value, scratch);
}

std::string line_text(std::int32_t line) { return " line " + std::to_string(line); }

// The index of the column `wanted` names (a header's name, or a number from 1), or -1.
int column_index(const std::string& wanted, const std::vector<std::string>& names, bool header) {
  // A header name is tried before a number; without a header the names are "1", "2", ..., which
  // the number path resolves anyway.
  if (header) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == wanted) return static_cast<int>(i);
    }
  }
  // At most nine digits keeps std::stoi within int. "0", or a number past the column count, gives
  // -1; for example, "3" with two columns.
  if (wanted.empty() || wanted.size() > 9 || wanted.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int number = std::stoi(wanted);
  return number >= 1 && static_cast<std::size_t>(number) <= names.size() ? number - 1 : -1;
}

std::string no_column(const std::string& wanted, const std::vector<std::string>& names) {
  std::string known;
  for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
  return " no column \"" + wanted + "\" (its columns: " + known + ")";
}

// The columns chosen, as indices: x first (-1 for none), then the y's.
std::string choose(const column_choice& choice, const std::vector<std::string>& names, bool header,
                   std::vector<int>& chosen) {
  // With one column there is no default x, so that column can be the y.
  int x = names.size() > 1 ? 0 : -1;
  if (!choice.x.empty()) {
    x = column_index(choice.x, names, header);
    if (x < 0) return no_column(choice.x, names);
  }
  chosen.assign(1, x);
  for (const std::string& wanted : choice.y) {
    const int y = column_index(wanted, names, header);
    if (y < 0) return no_column(wanted, names);
    chosen.push_back(y);
  }
  // Runs only when no y was named: every column but x, so three columns with x 0 give {0, 1, 2},
  // and one column gives {-1, 0}.
  for (int i = 0; choice.y.empty() && static_cast<std::size_t>(i) < names.size(); ++i) {
    if (i != x) chosen.push_back(i);
  }
  // Only x was chosen, as when a table of one column has that column named as x and no y named.
  if (chosen.size() == 1) return " no column left for y";
  return "";
}

// The cell of line into column, unless the column already has a problem.
void take_cell(table_column& column, const field& f, char separator, std::int32_t line, text_buffer& scratch) {
  // The first problem is kept, and later cells of the column are not taken.
  if (!column.problem.empty()) return;
  double value = 0.0;
  if (f.begin == f.end) {
    column.problem = line_text(line) + ", column \"" + column.name + "\": a blank cell";
  } else if (!cell_number(f, separator, value, scratch)) {
    column.problem = line_text(line) + ", column \"" + column.name + "\": \"" + std::string(f.begin, f.end) +
                     "\" is not a number";
  } else {
    column.values.append(value);
  }
}

}  // namespace

void read_table(text_buffer& text, const column_choice& choice, table_read& table) {
  line_cursor lines(text);
  char* begin = nullptr;
  char* end = nullptr;
  std::int32_t line = 0;
  if (!lines.next(begin, end, line)) {
    table.problem = " no lines of data";
    return;
  }
  // The separator found on the first line holds for every line.
  table.separator = find_separator(begin, end);
  std::vector<field> fields;
  std::string bad = split(begin, end, table.separator, fields);
  if (!bad.empty()) {
    table.problem = line_text(line) + ": " + bad;
    return;
  }
  text_buffer scratch;
  double ignored = 0.0;
  std::vector<std::string> names;
  // One field that is not a whole number makes the line a header; under ';' a field like "1,5" is
  // a number, not a name.
  for (const field& f : fields) table.header = table.header || !cell_number(f, table.separator, ignored, scratch);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    names.push_back(table.header ? std::string(fields[i].begin, fields[i].end) : std::to_string(i + 1));
  }
  std::vector<int> chosen;
  table.problem = choose(choice, names, table.header, chosen);
  if (!table.problem.empty()) return;
  table.has_x = chosen[0] >= 0;
  if (table.has_x) table.x.name = names[static_cast<std::size_t>(chosen[0])];
  table.y = std::vector<table_column>(chosen.size() - 1);
  for (std::size_t k = 1; k < chosen.size(); ++k) table.y[k - 1].name = names[static_cast<std::size_t>(chosen[k])];
  // Every later line must hold this many fields.
  const std::size_t width = fields.size();
  auto take_row = [&] {
    if (table.has_x) take_cell(table.x, fields[static_cast<std::size_t>(chosen[0])], table.separator, line, scratch);
    for (std::size_t k = 1; k < chosen.size(); ++k) {
      take_cell(table.y[k - 1], fields[static_cast<std::size_t>(chosen[k])], table.separator, line, scratch);
    }
  };
  // Without a header the first line is data, taken with its own line number.
  if (!table.header) take_row();
  while (lines.next(begin, end, line)) {
    bad = split(begin, end, table.separator, fields);
    // A split problem is reported before a wrong field count.
    if (bad.empty() && fields.size() != width) {
      bad = "it holds " + std::to_string(fields.size()) + " fields, not " + std::to_string(width);
    }
    if (!bad.empty()) {
      table.problem = line_text(line) + ": " + bad;
      return;
    }
    take_row();
  }
}

}  // namespace lagscan::readers
