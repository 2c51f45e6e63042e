// The log window's files: names built from the settings and the log day, batches of unsaved
// lines appended to the day's file, the day change shared by all windows, and the reload of
// the last days' files. Everything here runs on the main thread. A line that did not reach its
// file keeps its unsaved mark and is tried again; the window keeps the reason and shows that
// saving fails. Only regular files are read or written: a FIFO or a device in a day file's
// place is a file that is not there.
#include "logging/Log.h"

#include "logging/DayFile.h"
#include "logging/LogCommon.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ReverseLines.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace {

using logcommon::kEndOfDayRecord;
using logcommon::kReloadBytes;
using logcommon::kStartOfDayRecord;
using logcommon::Qualifies;

int Today() { return int(Now()); }

// Into `batch`: the lines at `newestFirst`, oldest first, then the lines of `after`, each
// ended by a line feed; `ends` gets the offset at which each of them ends there.
void JoinOldestFirst(const TStrings& items, const std::vector<int>& newestFirst,
                     std::vector<std::size_t>& ends, const TFreshLines& after,
                     AnsiString& batch) {
    const auto* list = dynamic_cast<const TStringList*>(&items);
    std::vector<AnsiString> copies;
    auto line = [&](int index) -> const AnsiString& {
        if (list) return list->StringAt(index);
        copies.push_back(items.Get(index));
        return copies.back();
    };
    std::size_t size = 0;
    for (int index : newestFirst) size += line(index).size() + 1;
    copies.clear();
    batch.clear();
    batch.reserve(size + after.Bytes().size());
    ends.reserve(newestFirst.size() + after.Count());
    for (auto index = newestFirst.rbegin(); index != newestFirst.rend(); ++index) {
        batch += line(*index);
        batch += '\n';
        ends.push_back(batch.size());
    }
    const std::size_t start = batch.size();
    batch += after.Bytes();
    for (std::size_t end : after.Ends()) ends.push_back(start + end);
}

// The room a window keeps for its next append.
constexpr std::size_t kKeptBatchBytes = 1 << 20;

} // namespace

AnsiString TLog::Pathize(AnsiString s) { return logcommon::Pathize(std::move(s)); }

void TLog::TakeDotOffExt() {
    const std::size_t dot = sDay.Ext.find('.');
    if (dot != AnsiString::npos) sDay.Ext.erase(dot, 1);
}

AnsiString TLog::createFileName(TDateTime date) {
    TakeDotOffExt();
    const AnsiString path = DayFileName(sDay, date);
    const AnsiString folder = ExtractFilePath(path);
    if (!folder.empty()) ForceDirectories(folder);
    return path;
}

void TLog::SaveLogsToFile(TObject* Sender) {
    if (Sender && Today() != iLastRecordDay) {
        ChangeOfDay();
        return;
    }
    if (lbEventList) WriteUnsaved(TFreshLines());
}

std::size_t TLog::WriteUnsaved(const TFreshLines& fresh) {
    TStrings* items = lbEventList->Items();
    // The unsaved lines are the newest ones, so the search from the top ends once it has found
    // as many as the window put there; a count too high costs one look through the list.
    std::vector<int> unsaved;
    for (int i = 0, count = items->Count(); i < count && int(unsaved.size()) < iUnsaved; ++i)
        if (items->Objects(i) == UnsavedMark()) unsaved.push_back(i);
    iUnsaved = int(unsaved.size());
    if (unsaved.empty() && fresh.Empty()) {
        ShowSaveError("");
        return 0;
    }
    // Without unsaved lines in the list, the shown lines are the batch as they are.
    std::vector<std::size_t> joinedEnds;
    if (!unsaved.empty()) JoinOldestFirst(*items, unsaved, joinedEnds, fresh, asBatch);
    const AnsiString& batch = unsaved.empty() ? fresh.Bytes() : asBatch;
    const std::vector<std::size_t>& ends = unsaved.empty() ? fresh.Ends() : joinedEnds;
    TakeDotOffExt();
    int error = 0;
    const std::size_t written = dsSave.Append(sDay, iLastRecordDay, batch, ends, error);
    asLogFile = dsSave.FileName();
    std::size_t lines = 0;
    while (lines < ends.size() && ends[lines] <= written) ++lines;
    tMetrics.Saved(int(lines));
    if (!unsaved.empty()) {
        // A mark changes no row; many are one change of the list, not one a line.
        std::optional<TStringsUpdate> update;
        if (int(unsaved.size()) > lbEventList->VisibleLines()) update.emplace(*items);
        for (std::size_t k = 0; k < unsaved.size() && k < lines; ++k) {
            items->PutObject(unsaved[unsaved.size() - 1 - k], nullptr);
            --iUnsaved;
        }
        // Lines kept over the limit only because their file refused them go once written.
        if (unsaved.back() >= CacheLimit())
            while (items->Count() > CacheLimit() && items->Objects(CacheLimit()) != UnsavedMark())
                items->Delete(CacheLimit());
    }
    tMetrics.NotSaved(iUnsaved);
    if (written < batch.size()) tMetrics.SaveFailed();
    ShowSaveError(written < batch.size() ? Format("Cannot write log file \"%s\". %s", asLogFile,
                                                  SysErrorMessage(error))
                                         : AnsiString());
    if (asBatch.capacity() > kKeptBatchBytes) AnsiString().swap(asBatch);
    return lines > unsaved.size() ? lines - unsaved.size() : 0;
}

TLogSaveState TLog::getSaveState() const {
    TLogSaveState state;
    state.Error = asSaveError;
    state.Unsaved = CountUnsaved();
    return state;
}

int TLog::CountUnsaved() const {
    int count = 0;
    TStrings* items = lbEventList ? lbEventList->Items() : nullptr;
    for (int i = items ? items->Count() - 1 : -1; i >= 0; --i)
        count += items->Objects(i) == UnsavedMark();
    return count;
}

void TLog::ShowSaveError(const AnsiString& error) {
    if (error == asSaveError) return;
    asSaveError = error;
    ShowCaption();
}

bool TLog::Save() {
    SaveLogsToFile(this);
    return true;
}

void TLog::setCacheTime(int seconds) {
    if (!timSave) return;
    iCacheTime = std::clamp(seconds, 0, INT_MAX / 1000) * 1000;
    if (timSave->Enabled()) {
        timSave->SetEnabled(false);
        timSave->SetInterval(Cardinal(iCacheTime));
        timSave->SetEnabled(true);
    } else {
        timSave->SetInterval(Cardinal(iCacheTime));
    }
}

void TLog::ChangeOfDay() {
    const TDateTime oldDay = iLastRecordDay;
    const TDateTime changeTime = Now();
    const AnsiString separator = Format("[ %s ]", FormatDateTime(asDateFmt, oldDay));
    const int count = tlLogModules ? tlLogModules->Count() : 0;
    for (int i = 0; i < count; ++i) {
        auto* window = static_cast<TLog*>(tlLogModules->Get(i));
        if (!window) continue;
        window->SaveLogsToFile(nullptr);
        window->dsSave.Close();
        if (window->timSave && window->timSave->Enabled())
            TDayFile::AppendLine(window->asLogFile, kEndOfDayRecord);
        window->asLogFile = window->createFileName(changeTime);
        TDayFile::AppendLine(window->asLogFile, kStartOfDayRecord);
        window->dtLastMessage = changeTime;
        if (window->lbEventList) window->InsertOnTop(separator, nullptr);
        window->setTitle(window->asTitle);
    }
    iLastRecordDay = int(changeTime);
}

void TLog::setHistory(int days) {
    const TDateTime now = Now();
    if (!lbEventList) return;
    // Lines not yet in their file would be lost with the old content.
    SaveLogsToFile(nullptr);
    TStrings* items = lbEventList->Items();
    items->Clear();
    iUnsaved = 0;
    iLastRecordDay = int(now);
    iHistory = days;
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
        // Only the lines that stay in the window are read; one qualifying line is enough to
        // tell a file that has lines from an empty one.
        bool found = false;
        for (AnsiString line; items->Count() < CacheLimit() || !found;) {
            if (!reader.Next(line)) break;
            if (!Qualifies(line)) continue;
            found = true;
            if (items->Count() < CacheLimit()) items->Add(line);
        }
        if (!found) items->Add("...File empty");
    }
    return items->Count() >= CacheLimit();
}
