// The earlier edition of the log: settings kept in the window, the relay datagram of each
// displayed line received by a plain socket on the loopback interface, the 1000-byte limit and
// the send failure, the time stamp rule, history added without clearing, and the day records
// going to the old and the new day's files.
#include "packages/earlier/Drallog.h"
#include "packages/earlier/Log.h"
#include "packages/earlier/Logthread.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "tests/reliability/Reliability.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<AnsiString>;

// The clock that SetUp installs returns this value, so a test moves time by assigning it before it
// logs.
TDateTime gNow = 0;

// Builds a local date and time in 2007, with November as the default month so tests give only the
// day; for example, At(19, 14, 3, 27) is Mon 19 Nov 2007 14:03:27.
TDateTime At(Word day, Word hour, Word min, Word sec, Word month = 11) {
    return EncodeDate(2007, month, day) + EncodeTime(hour, min, sec, 0);
}

// A receiving socket on 127.0.0.1 with a port the system picks.
class TPeer {
public:
    // Binding to port 0 makes the system pick a free port, and getsockname reads that port back,
    // so no test depends on a fixed port number.
    TPeer() : FSocket(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(FSocket, reinterpret_cast<sockaddr*>(&addr), len);
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
    }
    ~TPeer() { close(FSocket); }
    int Port() const { return FPort; }
    // Waits up to waitMs for one datagram and returns its bytes, or nothing on a timeout or a
    // receive error. A zero wait only checks what is already queued. The 4096-byte buffer is
    // larger than the relay's 1000-byte limit, so no received datagram is cut short.
    std::optional<std::string> Receive(int waitMs = 2000) {
        pollfd p{FSocket, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) return std::nullopt;
        std::string bytes(4096, '\0');
        const ssize_t n = recv(FSocket, bytes.data(), bytes.size(), 0);
        if (n < 0) return std::nullopt;
        bytes.resize(std::size_t(n));
        return bytes;
    }

private:
    int FSocket;
    int FPort = 0;
};

// Copies the list box items from top to bottom; the tests below expect the newest line first.
Strings Lines(const TLog* window) {
    Strings lines;
    TStrings* items = window->lbEventList->Items();
    for (int i = 0; i < items->Count(); ++i) lines.push_back(items->Get(i));
    return lines;
}

// A day file that cannot be opened reads as an empty list.
Strings FileLines(const fs::path& file) {
    Strings lines;
    std::ifstream in(file);
    for (AnsiString line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every test starts at Mon 19 Nov 2007 14:03:27 with a log component whose files go to a
// fresh folder, and the placement keeper's INI file kept there too.
class EarlierLogTest : public ::testing::Test {
protected:
    // The clock and the exe name are set before the component is built, so the window's first time
    // stamp and its INI file both use the test's values. The file path ends in a slash because the
    // path and the file name are joined as they are.
    void SetUp() override {
        Temp = std::make_unique<TTempFolder>("earlierlog");
        Folder = Temp->Path();
        gNow = At(19, 14, 3, 27);
        SetClock([] { return gNow; });
        SavedExeName = Application->ExeName();
        Application->SetExeName((Folder / "earlier").string());
        ClearMessageDlgRecords();
        Log = new TDralLog(nullptr);
        Log->setFilePath(Folder.string() + "/");
        Window = Log->getLog();
    }
    // The component goes first, then every remaining window; the clock override and the exe name
    // are restored last, so later tests see neither.
    void TearDown() override {
        delete Log;
        TLog::DeleteAll();
        SetClock({});
        Application->SetExeName(SavedExeName);
        Temp.reset();
    }

    // Logs the texts and pumps the main loop until the window shows `count` lines.
    void Show(const Strings& texts, int count) {
        for (const AnsiString& t : texts) Log->Log(t);
        // Lines appear in the window only while the main loop is pumped, so logging alone is not
        // enough; the 60-second limit turns a hang into a failure.
        ASSERT_TRUE(MainLoop().PumpUntil([&] { return int(Lines(Window).size()) >= count; }, 60000));
    }
    // For example, "19" gives <folder>/log/2007/Nov/19.Log.
    fs::path DayFile(const char* day) const { return Folder / "log/2007/Nov" / (AnsiString(day) + ".Log"); }

    std::unique_ptr<TTempFolder> Temp;
    fs::path Folder;
    AnsiString SavedExeName;
    TDralLog* Log = nullptr;
    TLog* Window = nullptr;
};

TEST_F(EarlierLogTest, SettingsLiveInTheWindowFromConstruction) {
    ASSERT_NE(Window, nullptr) << "the window exists before any form is loaded";
    EXPECT_EQ(Log->getTitle(), "Event");
    EXPECT_EQ(Window->Name(), "EventLog");
    EXPECT_EQ(Log->getFileName(), "\"log\"%Pyyyy%Pmmm%Pdd");
    EXPECT_EQ(Log->getFileExt(), ".Log");
    EXPECT_EQ(Log->getTimeStamp(), "hh:nn:ss ");
    EXPECT_EQ(Log->getHistory(), 0);
    EXPECT_EQ(Log->getCacheTime(), 60);
    EXPECT_EQ(Log->getCacheLines(), 30);
    EXPECT_EQ(Log->getUdpObject(), nullptr);
    EXPECT_EQ(Log->getUdpPort(), 0);
    EXPECT_EQ(Log->getUdpHost(), "");
    EXPECT_EQ(Window->getWorker()->getName(), "Event event thread");
    // "log" is a literal word, and each %P adds a path separator between the year, month and day
    // parts.
    EXPECT_EQ(Window->createFileName(At(19, 0, 0, 0)), DayFile("19").string())
        << "the quoted word, then the dated folders, joined as they are";
    // The expected result shows the Windows-style ".\\" path being turned into "./".
    Window->setFilePath(".\\");
    EXPECT_EQ(Window->createFileName(At(19, 0, 0, 0)), "./log/2007/Nov/19.Log");

    Log->setCacheTime(5);
    EXPECT_EQ(Log->getCacheTime(), 5);
    // Changing the cache time changes the property only; the running timer keeps its 60 s, which
    // is 60000 ms.
    EXPECT_EQ(Window->timSave->Interval(), 60000u) << "the save timer keeps the form's period";
}

TEST_F(EarlierLogTest, WithoutAWindowThePropertiesReadTheirStandIns) {
    // With no window left, Log and the setters take no effect, and the getters return fixed
    // values: "NoObj" for texts, 0 for counts, and -1 or "-1" for the port and host.
    TLog::DeleteAll();
    EXPECT_EQ(Log->getLog(), nullptr);
    Log->setTitle("Other");
    Log->setCacheLines(5);
    Log->Log("dropped");
    for (AnsiString v : {Log->getTitle(), Log->getFilePath(), Log->getFileName(),
                         Log->getFileExt(), Log->getTimeStamp()})
        EXPECT_EQ(v, "NoObj");
    EXPECT_EQ(Log->getHistory() + Log->getCacheTime() + Log->getCacheLines(), 0);
    EXPECT_EQ(Log->getUdpObject(), nullptr);
    EXPECT_EQ(Log->getUdpPort(), -1);
    EXPECT_EQ(Log->getUdpHost(), "-1");
}

TEST_F(EarlierLogTest, ATitleThatMakesNoComponentNameIsRefused) {
    // The blank in "Two words" cannot be part of a component name. An accepted title names the
    // window title + "Log", for example "PlantLog".
    EXPECT_THROW(Log->setTitle("Two words"), EComponentError);
    EXPECT_EQ(Log->getTitle(), "Event") << "a refused title changes nothing";
    Log->setTitle("Plant");
    EXPECT_EQ(Window->Name(), "PlantLog");
}

// A blank is added only when the format ends in a digit, for example "hh:nn:ss-1" becomes
// "hh:nn:ss-1 ". Formats that end in a letter or a blank are stored unchanged.
TEST_F(EarlierLogTest, TimeStampGetsABlankOnlyAfterADigit) {
    struct Case {
        AnsiString Format, Stored, Line;
    };
    const Case cases[] = {
        {"hh:nn:ss", "hh:nn:ss", "14:03:27text"},
        {"hh:nn:ss ", "hh:nn:ss ", "14:03:27 text"},
        {"hh:nn:ss   ", "hh:nn:ss   ", "14:03:27   text"},
        {"hh:nn:ss-1", "hh:nn:ss-1 ", "14:03:27-1 text"},
        {"\"at\" 9", "\"at\" 9 ", "at 9 text"},
    };
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        Log->setTimeStamp(c.Format);
        EXPECT_EQ(Log->getTimeStamp(), c.Stored);
        // Each case adds one line, so the wait count grows with it, and front() is the line just
        // logged.
        Show({"text"}, ++shown);
        EXPECT_EQ(Lines(Window).front(), c.Line);
    }
}

TEST_F(EarlierLogTest, EachDisplayedLineIsRelayedAsOneDatagram) {
    TPeer peer;
    TIdUDPBase udp(nullptr);
    Show({"before the relay"}, 1);
    Log->setUdpObject(&udp);
    Log->setUdpHost("127.0.0.1");
    Log->setUdpPort(peer.Port());
    Show({"hello", "second line"}, 3);
    // Each datagram is the title, the stamp and the text, each followed by CRLF.
    EXPECT_EQ(peer.Receive().value_or("none"), "Event\r\n14:03:27 \r\nhello\r\n");
    EXPECT_EQ(peer.Receive().value_or("none"), "Event\r\n14:03:27 \r\nsecond line\r\n");
    // The line shown before the relay was set is never sent, and each line is sent only once.
    EXPECT_FALSE(peer.Receive(0).has_value()) << "nothing before the relay was set, nothing twice";
    Log->setUdpObject(nullptr);
}

TEST_F(EarlierLogTest, ARelayOf1000BytesOrMoreIsNotSentButTheLineStays) {
    TPeer peer;
    TIdUDPBase udp(nullptr);
    Log->setUdpObject(&udp);
    Log->setUdpHost("127.0.0.1");
    Log->setUdpPort(peer.Port());
    // Title 5, stamp 9 and three line ends 6: the text makes up the rest.
    const std::size_t frame = 5 + 9 + 6;
    Show({AnsiString(999 - frame, 'a'), AnsiString(1000 - frame, 'b')}, 2);
    const auto first = peer.Receive();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 999u);
    // The datagram that reaches the limit is dropped with no message dialog, as checked below.
    EXPECT_FALSE(peer.Receive(200).has_value()) << "1000 bytes are not sent";
    EXPECT_EQ(Lines(Window).front(), "14:03:27 " + AnsiString(1000 - frame, 'b'));
    // A null sender saves directly; both lines are written, including the one that was not
    // relayed.
    Window->SaveLogsToFile(nullptr);
    EXPECT_EQ(FileLines(DayFile("19")).size(), 2u) << "both lines are saved";
    EXPECT_TRUE(MessageDlgRecords().empty());
    Log->setUdpObject(nullptr);
}

TEST_F(EarlierLogTest, AFailedSendShowsTheLengthAndKeepsTheLine) {
    TIdUDPBase udp(nullptr);
    Log->setUdpObject(&udp);
    Log->setUdpHost(""); // no host to send to
    Log->setUdpPort(9);
    Show({"lost"}, 1);
    ASSERT_EQ(MessageDlgRecords().size(), 1u);
    // The dialog text is the datagram length: 5 + 9 + 4 for "lost" + 6 = 24.
    EXPECT_EQ(MessageDlgRecords()[0].Text, "24") << "Event, the stamp, lost and 6 line-end characters";
    EXPECT_EQ(Lines(Window).front(), "14:03:27 lost");
    Log->setUdpObject(nullptr);
}

TEST_F(EarlierLogTest, ARelayComponentFreedElsewhereIsForgotten) {
    auto* udp = new TIdUDPBase(nullptr);
    Log->setUdpObject(udp);
    // Freeing the UDP component clears the log's reference to it, so the next line is shown
    // without touching the freed object.
    delete udp;
    EXPECT_EQ(Log->getUdpObject(), nullptr);
    Show({"still shown"}, 1);
}

TEST_F(EarlierLogTest, HistorySetTwiceAddsTheLinesTwice) {
    fs::create_directories(DayFile("19").parent_path());
    // The file holds two stamped lines, a start-of-day record and the short line "ab".
    std::ofstream(DayFile("19")) << "09:00:00 one\nMidnight - Start of day record\nab\n09:00:02 two\n";
    Log->setHistory(1);
    // Only the two stamped lines are loaded, newest first; the day record and "ab" are not.
    EXPECT_EQ(Lines(Window), (Strings{"09:00:02 two", "09:00:00 one"}));
    // Setting the history again appends the same lines without clearing the list.
    Log->setHistory(1);
    EXPECT_EQ(Lines(Window), (Strings{"09:00:02 two", "09:00:00 one", "09:00:02 two", "09:00:00 one"}));
    // A history of 2 adds today's two lines again, then a header for Sun 18 Nov, then a note that
    // its file is missing: 4 + 2 + 2 = 8 lines.
    Log->setHistory(2);
    const Strings lines = Lines(Window);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "[ Sun, 18 Nov ]");
    EXPECT_EQ(lines[7], "...File '" + DayFile("18").string() + "' not found");
}

// A FIFO or a device in the day file's place is a file that is not there: the reload names it
// as missing, and a line meant for it stays unsaved. Each case runs in a child process, where
// a window that waits on the FIFO is stopped.
TEST_F(EarlierLogTest, AFifoOrADeviceInTheDayFilesPlaceIsAFileThatIsNotThere) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;
    } cases[] = {
        {"FIFO", reliability::MakeFifo},
        {"link to /dev/zero", reliability::LinkTo("/dev/zero")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all clears the node left by the previous case before the next one is made.
        fs::remove_all(DayFile("19"));
        fs::create_directories(DayFile("19").parent_path());
        ASSERT_TRUE(c.make(DayFile("19")));
        // The child process runs the reload and the save. If the child hangs on the FIFO and is
        // stopped, Finished is false, and only the child is lost.
        const reliability::TChildResult result = reliability::RunInChild([&] {
            Log->setHistory(1);
            std::string text;
            for (const AnsiString& line : Lines(Window)) text += line + "\n";
            // A line carrying the unsaved mark is put at the top; after the save, the mark tells
            // whether the write reached the day file.
            Window->lbEventList->Items()->InsertObject(0, "14:03:27 kept", TLog::UnsavedMark());
            Window->SaveLogsToFile(nullptr);
            return text + (Window->lbEventList->Items()->Objects(0) == TLog::UnsavedMark()
                               ? "unsaved"
                               : "saved");
        });
        EXPECT_TRUE(result.Finished) << "the window waited on the day file";
        if (result.Finished) {
            EXPECT_EQ(result.Text, "...File '" + DayFile("19").string() + "' not found\nunsaved");
        }
    }
}

TEST_F(EarlierLogTest, DayRecordsGoToTheOldAndTheNewDaysFiles) {
    // Ten seconds before midnight on the 19th, then five seconds after it on the 20th.
    gNow = At(19, 23, 59, 50);
    Show({"late"}, 1);
    gNow = At(20, 0, 0, 5);
    Show({"early"}, 3);
    // When the day changes, a header for the old day is put between the two lines.
    EXPECT_EQ(Lines(Window), (Strings{"00:00:05 early", "[ Mon, 19 Nov ]", "23:59:50 late"}));
    // The old day's file gets only the end-of-day record, because the late line was not yet saved.
    EXPECT_EQ(FileLines(DayFile("19")), Strings{"Midnight - End of day record"});
    EXPECT_EQ(FileLines(DayFile("20")),
              (Strings{"23:59:50 late", "Midnight - Start of day record"}))
        << "a line saved after midnight goes to the new day's file";
    // The early line stays unsaved until this explicit save appends it after the start record.
    Window->SaveLogsToFile(nullptr);
    EXPECT_EQ(FileLines(DayFile("20")).back(), "00:00:05 early");
}

TEST_F(EarlierLogTest, TheSaveTimerRunsFromTheNextLineToTheNextSave) {
    // The save timer is off until a line arrives; a save started by the timer turns it off again.
    EXPECT_FALSE(Window->timSave->Enabled());
    Show({"one"}, 1);
    EXPECT_TRUE(Window->timSave->Enabled());
    Window->SaveLogsToFile(Window->timSave);
    EXPECT_FALSE(Window->timSave->Enabled());
    EXPECT_EQ(FileLines(DayFile("19")), Strings{"14:03:27 one"});
    Window->SaveLogsToFile(nullptr);
    // Saved lines are not written again.
    EXPECT_EQ(FileLines(DayFile("19")).size(), 1u) << "nothing is written twice";
}

TEST_F(EarlierLogTest, LinesFromSeveralThreadsAllArriveInEachThreadsOrder) {
    constexpr int kThreads = 4, kEach = 50;
    // The cache size is set to the 200 lines that all threads log together.
    Log->setCacheLines(kThreads * kEach);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) Log->Log(Format("%d:%d", t, i));
        });
    // The pumping runs on the main thread while the writers log; the threads are joined only after
    // it.
    const bool all = MainLoop().PumpUntil(
        [&] { return int(Lines(Window).size()) == kThreads * kEach; }, 60000);
    for (auto& w : writers) w.join();
    ASSERT_TRUE(all);
    std::map<int, int> next;
    const Strings lines = Lines(Window);
    // Going through the list in reverse gives the oldest line first; next[t] requires each
    // thread's numbers to run 0, 1, 2 and so on.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const AnsiString text = it->substr(9); // after the stamp
        // For "2:17", stoi reads 2 and stops at ':'; the part after the colon reads 17.
        const int t = std::stoi(text), i = std::stoi(text.substr(text.find(':') + 1));
        EXPECT_EQ(i, next[t]++) << *it;
    }
}

// Four threads log without a pause, through a component and through Broadcast, while the
// main thread takes a window away: every text logged before reaches the file of that window
// in order with no gap, the destruction ends while the threads go on, and the texts for a
// window that is gone are counted as dropped.
TEST_F(EarlierLogTest, ThreadsLogWhileAWindowGoesAway) {
    struct Case {
        const char* how;
        bool componentSurvives;
    };
    // DeleteAll removes every window but keeps the components; deleting the component removes only
    // its own window.
    const Case cases[] = {{"DeleteAll", true}, {"delete the component", false}};
    constexpr int kThreads = 4, kBefore = 200, kDuring = 5000, kAfter = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The dying component writes to its own folder, so its day file holds only the texts that
        // reached its window.
        auto* dying = new TDralLog(nullptr);
        dying->setTitle("Dying");
        const fs::path folder = Folder / (c.componentSurvives ? "survives" : "deleted");
        dying->setFilePath(folder.string() + "/");
        // Takes each thread's odd texts while the other window goes (the dying component
        // itself when only its window goes); every window takes the broadcasts.
        TDralLog* target = c.componentSurvives ? dying : Log;
        const long long droppedBefore = TLog::getDroppedTexts();
        // A thread logs text i only while i is below the allowance, so the main thread controls
        // how far each thread may go.
        std::atomic<int> allowance{kBefore};
        std::atomic<bool> stop{false};
        // logged[t] holds how many texts thread t has logged; the main thread reads it while the
        // thread writes it.
        std::vector<std::atomic<int>> logged(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; !stop; ++i) {
                    while (i >= allowance && !stop) std::this_thread::yield();
                    if (stop) break;
                    const AnsiString text = Format("t%d %d", t, i);
                    // Odd numbers go to the target component, and even numbers are broadcast to
                    // every window.
                    if (i % 2)
                        target->Log(text);
                    else
                        TDralLog::Broadcast(text);
                    logged[t] = i + 1;
                }
            });
        auto everyThreadAt = [&](int count) {
            for (auto& n : logged)
                if (n < count) return false;
            return true;
        };
        // Each thread logs exactly 200 texts before the window is taken away.
        MainLoop().PumpUntil([&] { return everyThreadAt(kBefore); }, 60000);
        // Raising the allowance to 5200 lets the threads go on logging during the destruction.
        allowance = kBefore + kDuring;
        int most = 0;
        if (c.componentSurvives) {
            TLog::DeleteAll();
            Window = nullptr;
        } else {
            delete dying;
        }
        for (auto& n : logged) most = std::max(most, n.load());
        // Each thread must log at least 200 more texts after the destruction, which shows none was
        // blocked by it.
        allowance = most + kAfter;
        MainLoop().PumpUntil([&] { return everyThreadAt(allowance); }, 60000);
        stop = true;
        for (auto& thread : threads) thread.join();
        EXPECT_TRUE(everyThreadAt(allowance)) << "the threads went on logging";

        const Strings lines = FileLines(folder / "log/2007/Nov/19.Log");
        for (int t = 0; t < kThreads; ++t) {
            int next = 0;
            // With DeleteAll the dying window gets both odd and even texts, so the step is 1. When
            // the component is deleted, its odd texts went to Log, so only the broadcasts remain
            // and the step is 2.
            const int step = c.componentSurvives ? 1 : 2;
            for (const AnsiString& line : lines) {
                int thread = -1, i = -1;
                // Lines from other threads, and lines that do not match the pattern, are skipped.
                if (std::sscanf(line.c_str(), "14:03:27 t%d %d", &thread, &i) != 2 || thread != t)
                    continue;
                ASSERT_EQ(i, next) << "thread " << t;
                next += step;
            }
            // Reaching 200 means every text logged before the destruction is in the file, in
            // order.
            EXPECT_GE(next, kBefore) << "texts logged before destruction are kept";
        }
        if (c.componentSurvives) {
            EXPECT_EQ(dying->getLog(), nullptr);
            // After DeleteAll, the target has no window, so each thread's odd texts among its last
            // 200 are dropped: at least 99 per thread, 396 in all.
            EXPECT_GE(TLog::getDroppedTexts() - droppedBefore, kThreads * (kAfter / 2 - 1));
            delete dying;
            // The fixture's own component lost its window too: a fresh one for the tear-down.
            delete Log;
            Log = new TDralLog(nullptr);
            Log->setFilePath(Folder.string() + "/");
            Window = Log->getLog();
        }
        // After either case, only the fixture's window remains.
        EXPECT_EQ(TLog::tlLogModules->Count(), 1);
    }
}

} // namespace
