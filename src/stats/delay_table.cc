#include "stats/delay_table.h"

#include <string.h>

#include <string>

#include "output.h"

namespace {

// The rows of `h`, each led by `lead`.
void print_rows(output& out, const delay_histogram& h, const char* lead) {
  uint32_t late = h.processed_count - lost_count(h);
  for (int32_t d = 0, last = largest_delay(h); d <= last; ++d) {
    late -= h.bins[d];
    print(out, "%s%d,%u,%u,%.3f\n", lead, d, h.bins[d], late, percentage(late, h.processed_count));
  }
}

// A CSV field: as it is, or quoted with its quotes doubled.
std::string csv_field(const char* text) {
  if (!strpbrk(text, ",\"\r\n")) return text;
  std::string field = "\"";
  for (const char* p = text; *p; ++p) field += *p == '"' ? std::string("\"\"") : std::string(1, *p);
  return field + "\"";
}

}  // namespace

void print_delay_table(const delay_histogram& h) {
  output& out = standard_output();
  print(out, "delay_ms,packets,late_packets,late_loss_percent\n");
  print_rows(out, h, "");
}

void print_delay_tables(const delay_histogram* h, const char* const* names, size_t count) {
  output& out = standard_output();
  print(out, "profile,delay_ms,packets,late_packets,late_loss_percent\n");
  for (size_t i = 0; i < count; ++i) print_rows(out, h[i], (csv_field(names[i]) + ",").c_str());
}
