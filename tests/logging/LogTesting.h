// Shared test scaffolding for the log: a clock the tests move by hand, a fresh folder for the
// log files of each test, readers for what a window shows and what a file holds, and a guard
// that turns a hang into a failure.
#pragma once

#include "logging/Log.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace logtest {

inline std::atomic<double>& ClockValue() {
    static std::atomic<double> value{0};
    return value;
}

inline void SetNow(TDateTime value) { ClockValue() = value; }

inline TDateTime At(Word year, Word month, Word day, Word hour = 0, Word min = 0, Word sec = 0,
                    Word msec = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, min, sec, msec);
}

inline std::vector<AnsiString> Lines(const TLog* window) {
    std::vector<AnsiString> lines;
    TStrings* items = window->lbEventList->Items();
    for (int i = 0; i < items->Count(); ++i) lines.push_back(items->Get(i));
    return lines;
}

inline int UnsavedCount(const TLog* window) {
    int count = 0;
    TStrings* items = window->lbEventList->Items();
    for (int i = 0; i < items->Count(); ++i) count += items->Objects(i) == TLog::UnsavedMark();
    return count;
}

inline AnsiString ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<AnsiString> FileLines(const std::filesystem::path& file) {
    std::vector<AnsiString> lines;
    std::ifstream in(file, std::ios::binary);
    for (AnsiString line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends the test program with a message when the scope it guards has not ended after two
// minutes: a step that never returns (a drain that never ends, a wait for a thread that waits
// for the main thread) fails instead of stopping the whole run.
class THangGuard {
public:
    explicit THangGuard(const char* what)
        : FWatch([this, what] {
              std::unique_lock lock(FLock);
              if (!FDone.wait_for(lock, std::chrono::minutes(2), [this] { return FEnded; })) {
                  std::fprintf(stderr, "hung: %s\n", what);
                  std::_Exit(3);
              }
          }) {}
    ~THangGuard() {
        {
            std::lock_guard lock(FLock);
            FEnded = true;
        }
        FDone.notify_all();
        FWatch.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FEnded = false;
    std::thread FWatch;
};

// Pumps the main loop until the window shows `count` lines (or a minute has passed).
inline bool PumpUntilLines(const TLog* window, int count) {
    return MainLoop().PumpUntil(
        [&] { return window->lbEventList->Items()->Count() >= count; }, 60000);
}

// Every test starts at Mon 19 Nov 2007 14:03:27 with an empty folder for its files and no
// log day; windows still alive at the end are destroyed before the folder goes.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Temp = std::make_unique<TTempFolder>("logtest");
        Folder = Temp->Path();
        SetNow(At(2007, 11, 19, 14, 3, 27));
        SetClock([] { return ClockValue().load(); });
        TLog::iLastRecordDay = -1;
        // A window's placement keeper files its INI beside the program: keep it in the folder.
        SavedExeName = Application->ExeName();
        Application->SetExeName((Folder / "logtest").string());
    }
    void TearDown() override {
        TLog::DeleteAll();
        SetClock({});
        TLog::iLastRecordDay = -1;
        Application->SetExeName(SavedExeName);
        Temp.reset();
    }

    // A window without owner whose files go below the test's folder.
    TLog* NewWindow(const AnsiString& title = "Event") {
        auto* window = new TLog(nullptr);
        window->setTitle(title);
        window->setFilePath(Folder.string() + "/");
        return window;
    }
    std::filesystem::path DayFile(const char* day = "19", const char* month = "Nov") const {
        return Folder / "2007" / month / (AnsiString(day) + ".Log");
    }

    std::unique_ptr<TTempFolder> Temp;
    std::filesystem::path Folder;
    AnsiString SavedExeName;
};

} // namespace logtest
