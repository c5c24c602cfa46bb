/*
 * Parses CSV text in one pass, a character at a time, and carries on after a mistake, keeping only
 * the first message. The row lookup ignores such mistakes, while the section check reports one
 * before it compares any field counts.
 */
#include "support/csv_reader.h"

std::vector<csv_row> csv_rows(const std::string& text, std::string* error) {
  std::vector<csv_row> rows;
  csv_row row;
  std::string field;
  // quoted outlives in_quotes until the field ends, so a second opening quote is noticed.
  // row_started tells a line holding just "" (one empty field) from an empty line (no fields).
  bool quoted = false, in_quotes = false, row_started = false;
  auto fail = [&](const std::string& why) {
    if (error && error->empty()) *error = why;
  };
  auto end_field = [&] {
    row.push_back(field);
    field.clear();
    quoted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_quotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote stands for one: "a""b" reads as a"b.
        field += '"';
        ++i;
      } else {
        in_quotes = false;
        if (i + 1 < text.size() && text[i + 1] != ',' && text[i + 1] != '\n' &&
            text[i + 1] != '\r')
          fail("text after a closing quote in row " + std::to_string(rows.size() + 1));
      }
      continue;
    }
    if (c == '"') {
      if (!field.empty() || quoted) fail("a quote inside a field in row " + std::to_string(rows.size() + 1));
      in_quotes = quoted = row_started = true;
    } else if (c == ',') {
      end_field();
      row_started = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // After "a," the comma has set row_started, so the empty second field is kept.
      if (row_started || !field.empty()) end_field();
      rows.push_back(row);
      row.clear();
      row_started = false;
    } else {
      field += c;
      row_started = true;
    }
  }
  if (in_quotes) fail("a quote that is not closed");
  // Keeps a last row that has no line end; text that ends in one gains no extra row.
  if (row_started || !field.empty()) {
    end_field();
    rows.push_back(row);
  }
  return rows;
}

csv_row csv_row_of(const std::string& text, const std::string& first) {
  for (const csv_row& r : csv_rows(text))
    if (!r.empty() && r[0] == first) return r;
  return {};
}

std::string csv_sections_problem(const std::string& text) {
  std::string error;
  std::vector<csv_row> rows = csv_rows(text, &error);
  if (!error.empty()) return error;
  // Zero means the next row with fields sets the section's count.
  size_t columns = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].empty()) {
      columns = 0;
      continue;
    }
    if (columns == 0) columns = rows[i].size();
    if (rows[i].size() != columns)
      return "row " + std::to_string(i + 1) + " has " + std::to_string(rows[i].size()) +
             " fields in a section of " + std::to_string(columns);
  }
  return "";
}
