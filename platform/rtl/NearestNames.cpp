// Edit distance between names, as optimal string alignment: a swap of two neighbouring letters
// ("Titel") counts as one edit, as a typing slip is.
#include "platform/rtl/NearestNames.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t kMostSuggested = 3;

char Lower(char ch) { return char(std::tolower(static_cast<unsigned char>(ch))); }

std::size_t Distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    // Three rows: the one before the previous is needed for swaps.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

// A third of the name's letters may be wrong, at least one and at most four.
std::size_t Tolerance(std::string_view given) {
    return std::clamp<std::size_t>(given.size() / 3, 1, 4);
}

} // namespace

std::vector<AnsiString> NearestNames(std::string_view given,
                                     const std::vector<AnsiString>& names) {
    std::size_t best = Tolerance(given) + 1;
    std::vector<AnsiString> nearest;
    for (const AnsiString& name : names) {
        const std::size_t d = Distance(given, name);
        if (d > best) continue;
        if (d < best) nearest.clear(), best = d;
        if (std::find(nearest.begin(), nearest.end(), name) == nearest.end())
            nearest.push_back(name);
    }
    if (nearest.size() > kMostSuggested) nearest.resize(kMostSuggested);
    return nearest;
}

AnsiString DidYouMean(std::string_view given, const std::vector<AnsiString>& names) {
    const std::vector<AnsiString> nearest = NearestNames(given, names);
    if (nearest.empty()) return {};
    AnsiString text = "; did you mean ";
    for (std::size_t i = 0; i < nearest.size(); ++i)
        text += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
    return text + "?";
}
