/// The names the pictures give profiles: short enough for a legend, a
/// table or a panel's heading, and never two alike.
///
/// What a caller may rely on: the names come in the order given, one for
/// each; none is empty; none is longer than the limit (in characters,
/// an ellipsis counting one) unless it must be to stay distinct; two
/// different paths never get the same name, and a path given twice gets
/// a number after its second and later names (" (2)").  Only the display
/// changes: the bytes are those of the paths (what is not valid UTF-8 the
/// pictures' text writer shows as '?').
#ifndef JBMPATTERN_PICTURE_PROFILE_NAMES_H_
#define JBMPATTERN_PICTURE_PROFILE_NAMES_H_

#include <stddef.h>

#include <string>
#include <vector>

/// The names of `n` profiles at `paths`.  With several, what all of them
/// share is dropped first: the leading folders, then a common start up to
/// and with its last separator (one of "/-_ "), and a common end from its
/// first (one of those or "."); then a name still longer than `limit`
/// keeps a third of it from its start and the rest from its end, with "…"
/// between.  A single path is only shortened.
std::vector<std::string> profile_names(const char* const* paths, size_t n, size_t limit);

#endif  // JBMPATTERN_PICTURE_PROFILE_NAMES_H_
