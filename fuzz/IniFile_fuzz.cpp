// Feeds arbitrary file contents to TIniFile: reading must never crash, every key it lists must
// read back, and a write must change the one value it names and leave every other section and
// value as it was.
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SysUtils.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

namespace {

struct TEntry {
    AnsiString Section, Key, Value;
};

// A folder of the fuzzing process for its one file; in memory where the system offers that.
const AnsiString& IniPath() {
    static const AnsiString path = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzzini.XXXXXX"
                                                            : "/tmp/fuzzini.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        static const std::string folder = pattern;
        std::atexit([] {
            unlink((folder + "/fuzz.ini").c_str());
            rmdir(folder.c_str());
        });
        return AnsiString(pattern + "/fuzz.ini");
    }();
    return path;
}

std::vector<AnsiString> Sections(const TIniFile& ini) {
    TStringList list;
    ini.ReadSections(&list);
    std::vector<AnsiString> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
}

std::vector<TEntry> Entries(const TIniFile& ini) {
    std::vector<TEntry> entries;
    for (const AnsiString& section : Sections(ini)) {
        if (!ini.SectionExists(section)) std::abort();
        TStringList keys;
        ini.ReadSection(section, &keys);
        for (int i = 0; i < keys.Count(); ++i) {
            if (!ini.ValueExists(section, keys[i])) std::abort();
            entries.push_back({section, keys[i], ini.ReadString(section, keys[i], "\x01")});
            if (entries.back().Value == "\x01") std::abort();
        }
    }
    return entries;
}

bool Writable(const AnsiString& section, const AnsiString& key) {
    return !Trim(section).empty() && !Trim(key).empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TIniFile ini(IniPath());
    const std::vector<AnsiString> sectionsBefore = Sections(ini);
    const std::vector<TEntry> before = Entries(ini);
    (void)ini.ReadInteger("a", "b", 0);
    (void)ini.ReadBool("a", "b", true);

    // Change one value the file holds (chosen by the input), or add a key to a new section.
    unsigned pick = 0;
    for (std::size_t i = 0; i < size; ++i) pick = pick * 31 + data[i];
    TEntry change{"FuzzSection", "FuzzKey", ""};
    bool added = true;
    if (!before.empty() && Writable(before[pick % before.size()].Section,
                                    before[pick % before.size()].Key)) {
        change = before[pick % before.size()];
        added = false;
    }
    change.Value = " new value " + IntToStr(int(pick % 1000)) + " ";
    bool knownSection = false;
    for (const AnsiString& s : sectionsBefore) knownSection |= SameText(s, change.Section);
    try {
        ini.WriteString(change.Section, change.Key, change.Value);
    } catch (const EIniFileException&) {
        std::abort(); // the names are valid and the folder is writable
    }

    if (ini.ReadString(change.Section, change.Key, "") != Trim(change.Value)) std::abort();
    std::vector<AnsiString> sectionsAfter = sectionsBefore;
    if (added && !knownSection) sectionsAfter.push_back(change.Section);
    if (Sections(ini) != sectionsAfter) std::abort();
    for (const TEntry& e : before) {
        if (SameText(e.Section, change.Section) && SameText(e.Key, change.Key)) continue;
        if (ini.ReadString(e.Section, e.Key, "\x01") != e.Value) std::abort();
    }
    return 0;
}
