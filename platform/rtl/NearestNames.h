// Suggestions for a misspelt name: the known names nearest to what was written, for error
// messages that say "did you mean Title?".
#pragma once

#include "platform/rtl/System.h"

#include <string_view>
#include <vector>

// The names nearest to `given`, without regard to case: those at the smallest edit distance
// (a letter added, dropped, changed or two neighbours swapped), if that distance is small for
// the name's length; in the order of `names`, at most three.
std::vector<AnsiString> NearestNames(std::string_view given, const std::vector<AnsiString>& names);

// "; did you mean Title?" (or "Title or Titles?") for the nearest names, empty when none is
// near.
AnsiString DidYouMean(std::string_view given, const std::vector<AnsiString>& names);
