/// A strict RFC 4180 reader for the tests: what a spreadsheet or Python's
/// csv module makes of the suite's CSV.  Sections are separated by empty
/// lines; within one, every row must have the same number of fields.
#ifndef JBMPATTERN_TESTS_CSV_READER_H_
#define JBMPATTERN_TESTS_CSV_READER_H_

#include <string>
#include <vector>

using csv_row = std::vector<std::string>;

/// The rows of `text`, a field in quotes taken whole (commas, doubled
/// quotes and line ends in it); an empty line is an empty row.  A quote
/// inside an unquoted field, or an unclosed quote, sets `*error`.
std::vector<csv_row> csv_rows(const std::string& text, std::string* error = nullptr);

/// The fields of the row of `text` whose first field is `first`.
csv_row csv_row_of(const std::string& text, const std::string& first);

/// "" when every section (rows between empty rows) has one column count,
/// else what is wrong, for a test's message.
std::string csv_sections_problem(const std::string& text);

#endif  // JBMPATTERN_TESTS_CSV_READER_H_
