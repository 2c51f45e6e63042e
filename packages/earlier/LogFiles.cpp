// The earlier log window's files: names built from the settings and a date as they are,
// batches of unsaved lines appended to the file of the day they are saved on, the day change
// noticed by a message of another day, and the reload of the last days' files behind the
// lines already shown. Everything here runs on the main thread. File failures are silent: a
// line that did not reach its file keeps its unsaved mark and goes with the next save. Only
// regular files are read or written: a FIFO or a device in a file's place is not there.
#include "packages/earlier/Log.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ReverseLines.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

constexpr char kPathDelimiter = '/';
const AnsiString kEndOfDayRecord = "Midnight - End of day record";
const AnsiString kStartOfDayRecord = "Midnight - Start of day record";
// The history reload reads no more of a file's end than this.
constexpr std::int64_t kReloadBytes = 64 << 20;

// Appends the bytes to the file (created when missing, its folder never); returns how many
// reached it.
std::size_t AppendToFile(const AnsiString& fileName, const AnsiString& bytes) {
    const int fd = OpenRegularFile(fileName, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    close(fd);
    return done;
}

// Each folder's part of the format is formatted on its own, so that the separator is never
// taken for the format's date separator letter.
AnsiString FormatPath(const AnsiString& format, TDateTime value) {
    AnsiString result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = format.find(kPathDelimiter, start);
        const AnsiString part = format.substr(start, slash - start);
        if (!part.empty()) result += FormatDateTime(part, value);
        if (slash == AnsiString::npos) return result;
        result += kPathDelimiter;
        start = slash + 1;
    }
}

bool Qualifies(const AnsiString& line) {
    return line.size() >= 4 && line.find("Midnight") == AnsiString::npos;
}

} // namespace

AnsiString TLog::Pathize(AnsiString s) {
    for (std::size_t at; (at = s.find(asPathSpec)) != AnsiString::npos;)
        s.replace(at, asPathSpec.size(), 1, kPathDelimiter);
    return s;
}

AnsiString TLog::createFileName(TDateTime date) const {
    AnsiString path = asFilePath + FormatPath(Pathize(asFileName), date) + asFileExt;
    // Paths configured with backslashes mean the same folders here.
    std::replace(path.begin(), path.end(), '\\', kPathDelimiter);
    return path;
}

void TLog::SaveLogsToFile(TObject*) {
    const AnsiString name = createFileName(Now());
    if (!lbEventList) return;
    // The next line switches the timer on again: it fires once, an interval after it.
    if (timSave) timSave->SetEnabled(false);
    const AnsiString folder = ExtractFilePath(name);
    if (!folder.empty()) ForceDirectories(folder);
    TStrings* items = lbEventList->Items();
    AnsiString batch;
    std::vector<std::pair<int, std::size_t>> lines;
    for (int i = items->Count() - 1; i >= 0; --i) {
        if (items->Objects(i) != UnsavedMark()) continue;
        batch += items->Get(i);
        batch += '\n';
        lines.emplace_back(i, batch.size());
    }
    if (lines.empty()) return;
    const std::size_t written = AppendToFile(name, batch);
    for (const auto& [index, end] : lines)
        if (end <= written) items->PutObject(index, nullptr);
}

void TLog::ChangeOfDay(int oldDay) {
    const AnsiString separator = Format("[ %s ]", FormatDateTime(asDateFmt, TDateTime(oldDay)));
    const TDateTime changeTime = Now();
    const int count = tlLogModules ? tlLogModules->Count() : 0;
    for (int i = 0; i < count; ++i) {
        auto* window = static_cast<TLog*>(tlLogModules->Get(i));
        if (!window) continue;
        window->SaveLogsToFile(nullptr);
        AppendToFile(window->createFileName(TDateTime(oldDay)), kEndOfDayRecord + "\n");
        AppendToFile(window->createFileName(changeTime), kStartOfDayRecord + "\n");
        window->dtLastMessage = changeTime;
        if (window->lbEventList) window->lbEventList->Items()->Insert(0, separator);
    }
}

void TLog::setHistory(int days) {
    iHistory = days;
    LoadHistory();
}

void TLog::LoadHistory() {
    if (!lbEventList) return;
    const TDateTime now = Now();
    TStrings* items = lbEventList->Items();
    for (int i = 0; i < iHistory; ++i) {
        const AnsiString name = createFileName(now - i);
        if (i > 0) items->Add(Format("[ %s ]", FormatDateTime(asDateFmt, now - i)));
        if (Load(name)) {
            while (items->Count() > CacheLimit()) items->Delete(CacheLimit());
            break;
        }
    }
}

bool TLog::Load(const AnsiString& fileName) {
    if (!lbEventList) return false;
    TStrings* items = lbEventList->Items();
    TReverseLines reader(fileName, kReloadBytes);
    const int error = reader.Error();
    if (error != 0 && (error == ENotRegularFile || error == EISDIR || !FileExists(fileName))) {
        items->Add(Format("...File '%s' not found", fileName));
    } else if (error != 0) {
        throw EFOpenError(
            Format("Cannot open file \"%s\". %s", fileName, SysErrorMessage(error)));
    } else {
        // Each line goes above the lines of the file added before it: the newest comes first.
        bool found = false;
        items->BeginUpdate();
        for (AnsiString line; reader.Next(line);)
            if (Qualifies(line)) items->Add(line), found = true;
        items->EndUpdate();
        if (!found) items->Add("...File empty");
    }
    return items->Count() >= CacheLimit();
}
