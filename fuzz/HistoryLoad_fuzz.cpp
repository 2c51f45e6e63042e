// Feeds arbitrary file contents to the log window's history reload: it must never crash, and
// the window must show exactly the newest qualifying lines of the file (four characters or
// more, no "Midnight"), newest first and at most CacheLines of them, or "...File empty".
#include "logging/Log.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

namespace {

const AnsiString& DayFile() {
    static const AnsiString path = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzzlog.XXXXXX"
                                                            : "/tmp/fuzzlog.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        static const std::string folder = pattern;
        std::atexit([] {
            unlink((folder + "/19.Log").c_str());
            rmdir(folder.c_str());
        });
        return AnsiString(pattern + "/19.Log");
    }();
    return path;
}

// The lines the window should show: a line ends at CR, LF or both.
std::vector<AnsiString> Expected(const AnsiString& text, int limit) {
    std::vector<AnsiString> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == AnsiString::npos) end = text.size();
        const AnsiString line = text.substr(start, end - start);
        if (line.size() >= 4 && line.find("Midnight") == AnsiString::npos) lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) return {"...File empty"};
    std::vector<AnsiString> shown;
    for (auto line = lines.rbegin(); line != lines.rend() && int(shown.size()) < limit; ++line)
        shown.push_back(*line);
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One window for the whole run: making a form per input would measure the form reader.
    static TLog* window = new TLog(nullptr);
    if (size < 1) return 0;
    const int limit = data[0] % 40;
    const AnsiString text(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(DayFile(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    window->Clear();
    window->setCacheLines(limit);
    const bool full = window->Load(DayFile());
    TStrings* items = window->lbEventList->Items();
    std::vector<AnsiString> shown;
    for (int i = 0; i < items->Count(); ++i) {
        shown.push_back(items->Get(i));
        if (items->Objects(i) != nullptr) std::abort(); // reloaded lines are never written again
    }
    if (shown != Expected(text, limit)) std::abort();
    if (full != (items->Count() >= limit)) std::abort();
    return 0;
}
