// Shown lines on their way to the list and the day file.
#include "logging/FreshLines.h"

namespace {

// A showing request gathers about 64 KiB at most; room beyond a few times that was made by a
// long drain and is given back.
constexpr std::size_t kKeptBytes = 1 << 20;

} // namespace

void TFreshLines::Add(const AnsiString& line) {
    asBytes += line;
    asBytes += '\n';
    vEnds.push_back(asBytes.size());
}

std::string_view TFreshLines::Line(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : vEnds[index - 1];
    return std::string_view(asBytes).substr(start, vEnds[index] - 1 - start);
}

void TFreshLines::Clear() {
    if (asBytes.capacity() > kKeptBytes) {
        AnsiString().swap(asBytes);
        std::vector<std::size_t>().swap(vEnds);
    }
    asBytes.clear();
    vEnds.clear();
}
