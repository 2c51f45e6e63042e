// TIniFile: reads go to the file every time, so what another writer left there is seen; every
// write reads the file, changes the one line it concerns and puts the whole file back through
// a temporary file that is flushed and renamed over the old one.
#include "platform/rtl/IniFiles.h"

#include "platform/rtl/Lists.h"
#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

// The file as lines without their ends; Eol is the file's own line end, kept on rewriting.
struct TIniFile::Impl {
    std::vector<AnsiString> Lines;
    AnsiString Eol = "\n";

    static bool Section(const AnsiString& line, AnsiString& name);
    static bool Key(const AnsiString& line, AnsiString& key, AnsiString& value);
    int FindSection(const AnsiString& section) const;
    // One past the section's last line: the next section's header or the end.
    int SectionEnd(int header) const;
    int FindKey(int header, const AnsiString& ident) const;
    AnsiString Text() const;
};

namespace {

AnsiString WithoutBom(const AnsiString& line) {
    return line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? line.substr(3) : line;
}

// Far beyond any settings file; what is larger is taken for a file that cannot be read.
constexpr size_t kMaxFileSize = 4 << 20;

// Reads the whole file; false with errno set when it cannot be read: not there, not a regular
// file (a FIFO or a device is never waited on or read), or larger than kMaxFileSize.
bool ReadAll(const AnsiString& fileName, AnsiString& text) {
    int fd = OpenRegularFile(fileName, O_RDONLY);
    if (fd < 0) return false;
    char buffer[8192];
    ssize_t n;
    int error = 0;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileSize) {
            error = EFBIG;
            break;
        }
    }
    close(fd);
    errno = error;
    return error == 0;
}

bool WriteAll(int fd, const AnsiString& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A name, or a value, that would change the file's structure once written.
bool BreaksLines(const AnsiString& s) { return s.find_first_of("\r\n") != AnsiString::npos; }

} // namespace

bool TIniFile::Impl::Section(const AnsiString& line, AnsiString& name) {
    AnsiString s = TrimLeft(line);
    if (s.empty() || s[0] != '[') return false;
    size_t close = s.find(']');
    name = Trim(s.substr(1, close == AnsiString::npos ? AnsiString::npos : close - 1));
    return true;
}

bool TIniFile::Impl::Key(const AnsiString& line, AnsiString& key, AnsiString& value) {
    AnsiString s = TrimLeft(line);
    size_t eq = s.find('=');
    if (s.empty() || s[0] == ';' || s[0] == '#' || eq == AnsiString::npos) return false;
    key = TrimRight(s.substr(0, eq));
    value = Trim(s.substr(eq + 1));
    return !key.empty();
}

int TIniFile::Impl::FindSection(const AnsiString& section) const {
    AnsiString name;
    for (size_t i = 0; i < Lines.size(); ++i)
        if (Section(i == 0 ? WithoutBom(Lines[i]) : Lines[i], name) && SameText(name, section))
            return static_cast<int>(i);
    return -1;
}

int TIniFile::Impl::SectionEnd(int header) const {
    AnsiString name;
    int i = header + 1;
    while (i < static_cast<int>(Lines.size()) && !Section(Lines[i], name)) ++i;
    return i;
}

int TIniFile::Impl::FindKey(int header, const AnsiString& ident) const {
    AnsiString key, value;
    for (int i = header + 1, end = SectionEnd(header); i < end; ++i)
        if (Key(Lines[i], key, value) && SameText(key, ident)) return i;
    return -1;
}

AnsiString TIniFile::Impl::Text() const {
    AnsiString text;
    for (const AnsiString& line : Lines) text += line + Eol;
    return text;
}

TIniFile::TIniFile(const AnsiString& fileName) : FFileName(fileName) {}
TIniFile::~TIniFile() = default;

// A file that does not exist is empty. For reading, so is one that cannot be read; before a
// write it is an error, since writing would replace content we never saw.
TIniFile::Impl TIniFile::Load(bool forWriting) const {
    Impl ini;
    AnsiString text;
    if (!ReadAll(FFileName, text)) {
        if (forWriting && errno != ENOENT) Fail(errno);
        return ini;
    }
    size_t eol = text.find_first_of("\r\n");
    if (eol != AnsiString::npos)
        ini.Eol = text.compare(eol, 2, "\r\n") == 0 ? "\r\n" : text.substr(eol, 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == AnsiString::npos) end = text.size();
        ini.Lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return ini;
}

void TIniFile::Fail(int error) const {
    throw EIniFileException("Cannot write INI file \"" + FFileName + "\". " + SysErrorMessage(error));
}

void TIniFile::Save(const Impl& ini) {
    // Through a symbolic link the file it names is replaced, not the link.
    AnsiString target = FFileName;
    struct stat st {};
    if (lstat(FFileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(FFileName.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool existed = stat(target.c_str(), &st) == 0;
    static std::atomic<unsigned> serial{0};
    AnsiString temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + ".~" + IntToStr(getpid()) + "." + IntToStr(serial++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Fail(errno);
    bool ok = (!existed || fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, ini.Text()) &&
              fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        unlink(temp.c_str());
        Fail(error);
    }
    // The rename itself reaches the disk with the folder.
    int dir = open(ExtractFilePath(target).empty() ? "." : ExtractFilePath(target).c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void TIniFile::CheckNames(const AnsiString& section, const AnsiString& ident) const {
    AnsiString s = Trim(section), k = Trim(ident);
    bool badSection = s.empty() || BreaksLines(s) || s.find(']') != AnsiString::npos;
    bool badKey = k.empty() || BreaksLines(k) || k.find('=') != AnsiString::npos ||
                  k[0] == '[' || k[0] == ';' || k[0] == '#';
    if (badSection || badKey)
        throw EIniFileException("Cannot write INI file \"" + FFileName + "\". Invalid " +
                                (badSection ? "section name \"" + section : "key name \"" + ident) +
                                "\"");
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident,
                                const AnsiString& defaultValue) const {
    Impl ini = Load(false);
    int header = ini.FindSection(Trim(section));
    int line = header < 0 ? -1 : ini.FindKey(header, Trim(ident));
    if (line < 0) return defaultValue;
    AnsiString key, value;
    Impl::Key(ini.Lines[line], key, value);
    return value;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident,
                           const AnsiString& value) {
    CheckNames(section, ident);
    if (BreaksLines(value))
        throw EIniFileException("Cannot write INI file \"" + FFileName +
                                "\". A value cannot hold a line break");
    Impl ini = Load(true);
    int header = ini.FindSection(Trim(section));
    if (header < 0) {
        if (!ini.Lines.empty() && !Trim(ini.Lines.back()).empty()) ini.Lines.emplace_back();
        ini.Lines.push_back("[" + Trim(section) + "]");
        ini.Lines.push_back(Trim(ident) + "=" + value);
    } else if (int line = ini.FindKey(header, Trim(ident)); line >= 0) {
        AnsiString key, old;
        Impl::Key(ini.Lines[line], key, old);
        if (old == Trim(value)) return;
        ini.Lines[line] = key + "=" + value;
    } else {
        // After the section's last key, so comments leading into the next section stay there.
        int at = header + 1;
        AnsiString key, old;
        for (int i = header + 1, end = ini.SectionEnd(header); i < end; ++i)
            if (Impl::Key(ini.Lines[i], key, old)) at = i + 1;
        ini.Lines.insert(ini.Lines.begin() + at, Trim(ident) + "=" + value);
    }
    Save(ini);
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident,
                          int defaultValue) const {
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& ident,
                        bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const AnsiString& section) const {
    return Load(false).FindSection(Trim(section)) >= 0;
}

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& ident) const {
    Impl ini = Load(false);
    int header = ini.FindSection(Trim(section));
    return header >= 0 && ini.FindKey(header, Trim(ident)) >= 0;
}

void TIniFile::ReadSections(TStrings* strings) const {
    Impl ini = Load(false);
    strings->BeginUpdate();
    strings->Clear();
    AnsiString name;
    for (size_t i = 0; i < ini.Lines.size(); ++i)
        if (Impl::Section(i == 0 ? WithoutBom(ini.Lines[i]) : ini.Lines[i], name) &&
            ini.FindSection(name) == static_cast<int>(i))
            strings->Add(name);
    strings->EndUpdate();
}

void TIniFile::ReadSection(const AnsiString& section, TStrings* strings) const {
    Impl ini = Load(false);
    strings->BeginUpdate();
    strings->Clear();
    int header = ini.FindSection(Trim(section));
    AnsiString key, value;
    if (header >= 0)
        for (int i = header + 1, end = ini.SectionEnd(header); i < end; ++i)
            if (Impl::Key(ini.Lines[i], key, value) && ini.FindKey(header, key) == i)
                strings->Add(key);
    strings->EndUpdate();
}

void TIniFile::EraseSection(const AnsiString& section) {
    Impl ini = Load(true);
    int header = ini.FindSection(Trim(section));
    if (header < 0) return;
    ini.Lines.erase(ini.Lines.begin() + header, ini.Lines.begin() + ini.SectionEnd(header));
    Save(ini);
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
    Impl ini = Load(true);
    int header = ini.FindSection(Trim(section));
    int line = header < 0 ? -1 : ini.FindKey(header, Trim(ident));
    if (line < 0) return;
    ini.Lines.erase(ini.Lines.begin() + line);
    Save(ini);
}
