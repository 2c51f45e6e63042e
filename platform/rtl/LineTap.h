// The process's tap of shown log lines: a log hands every line it shows to it, readers on other
// threads (a web page's live feed) take them by sequence number, and the newest lines of each
// log title stay for whoever asks. While nobody subscribes, handing a line costs one atomic
// load; while nobody waits, one lock and two copies. A reader waits on its own thread; the log
// never waits for a reader.
// Threads: every operation may be called from any thread; the tap's lock is held only while a
// line is copied in or out.
#pragma once

#include "platform/rtl/System.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

struct TTappedLine {
    std::uint64_t Sequence = 0;
    AnsiString Title;
    AnsiString Text;
};

class TLineTap {
public:
    // Lines kept for the feed, and per title.
    static constexpr std::size_t FeedLines = 2048;
    static constexpr std::size_t TitleLines = 1000;

    // A log showed the line (its stamp and text).
    void Shown(const AnsiString& title, const AnsiString& line);

    // Readers count themselves in while they want lines; lines shown while none is in are not
    // kept.
    void Subscribe();
    void Unsubscribe();

    // The lines after `sequence`, oldest first, at most `max`; waits up to `timeout` for one.
    // Lines that left the feed before they were read are skipped.
    std::vector<TTappedLine> After(std::uint64_t sequence, std::size_t max,
                                   std::chrono::milliseconds timeout);
    // The newest `count` lines of the title, newest first.
    std::vector<AnsiString> Newest(const AnsiString& title, std::size_t count) const;
    std::vector<AnsiString> Titles() const;
    std::uint64_t LastSequence() const;
    // Ends every wait now (a reader that stops).
    void WakeAll();

private:
    std::atomic<int> iSubscribers{0};
    mutable std::mutex mLock;
    std::condition_variable cvShown;
    std::uint64_t uSequence = 0;
    // Readers waiting in After now.
    int iWaiting = 0;
    std::deque<TTappedLine> dFeed;
    std::map<AnsiString, std::deque<AnsiString>> mByTitle;
};

TLineTap& ShownLines();
