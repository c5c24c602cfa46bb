/*
 * Feeds a string bytewise until its NUL or the number's end.
 */
#include "profile/number.h"

int32_t text_to_int(const char* text) {
  number_parser p;
  while (*text && feed_number(p, static_cast<unsigned char>(*text))) ++text;
  return number_value(p);
}
