// The earlier log window's files: names built from the settings and a date as they are,
// batches of unsaved lines appended to the file of the day they are saved on, the day change
// noticed by a message of another day, and the reload of the last days' files behind the
// lines already shown. Everything here runs on the main thread. File failures are silent: a
// line that did not reach its file keeps its unsaved mark and goes with the next save. Only
// regular files are read or written: a FIFO or a device in a file's place is not there.
#include "packages/earlier/Log.h"

#include "logging/DayFile.h"
#include "logging/LogCommon.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ReverseLines.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

using logcommon::kEndOfDayRecord;
using logcommon::kReloadBytes;
using logcommon::kStartOfDayRecord;
using logcommon::Qualifies;

// Appends the line and its line end to the file (created when missing, its folder never).
void AppendRecord(const AnsiString& fileName, const AnsiString& line) {
    TDayFile::AppendLine(fileName, line);
}

} // namespace

AnsiString TLog::Pathize(AnsiString s) { return logcommon::Pathize(std::move(s)); }

AnsiString TLog::createFileName(TDateTime date) const {
    return logcommon::NativePath(asFilePath + logcommon::FormatPath(Pathize(asFileName), date) +
                                 asFileExt);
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
    std::vector<int> indexes;
    std::vector<std::size_t> ends;
    for (int i = items->Count() - 1; i >= 0; --i) {
        if (items->Objects(i) != UnsavedMark()) continue;
        batch += items->Get(i);
        batch += '\n';
        indexes.push_back(i);
        ends.push_back(batch.size());
    }
    if (indexes.empty()) return;
    int error = 0;
    const std::size_t written = TDayFile().Append(name, batch, ends, error);
    for (std::size_t k = 0; k < indexes.size(); ++k)
        if (ends[k] <= written) items->PutObject(indexes[k], nullptr);
}

void TLog::ChangeOfDay(int oldDay) {
    const AnsiString separator = Format("[ %s ]", FormatDateTime(asDateFmt, TDateTime(oldDay)));
    const TDateTime changeTime = Now();
    const int count = tlLogModules ? tlLogModules->Count() : 0;
    for (int i = 0; i < count; ++i) {
        auto* window = static_cast<TLog*>(tlLogModules->Get(i));
        if (!window) continue;
        window->SaveLogsToFile(nullptr);
        AppendRecord(window->createFileName(TDateTime(oldDay)), kEndOfDayRecord);
        AppendRecord(window->createFileName(changeTime), kStartOfDayRecord);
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
