// The tap of shown log lines: one feed in order of showing, and the newest lines per title.
#include "platform/rtl/LineTap.h"

void TLineTap::Shown(const AnsiString& title, const AnsiString& line) {
    if (iSubscribers.load(std::memory_order_relaxed) == 0) return;
    {
        std::lock_guard lock(mLock);
        dFeed.push_back({++uSequence, title, line});
        if (dFeed.size() > FeedLines) dFeed.pop_front();
        auto& lines = mByTitle[title];
        lines.push_back(line);
        if (lines.size() > TitleLines) lines.pop_front();
        // A reader busy elsewhere finds the line when it asks: waking nobody costs no call.
        if (iWaiting == 0) return;
    }
    cvShown.notify_all();
}

void TLineTap::Subscribe() {
    ++iSubscribers;
}

void TLineTap::Unsubscribe() {
    --iSubscribers;
}

std::vector<TTappedLine> TLineTap::After(std::uint64_t sequence, std::size_t max,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mLock);
    ++iWaiting;
    cvShown.wait_for(lock, timeout, [&] { return uSequence > sequence; });
    --iWaiting;
    std::vector<TTappedLine> lines;
    if (dFeed.empty() || uSequence <= sequence) return lines;
    // Sequence numbers in the feed are consecutive: the first one wanted is found by offset.
    const std::uint64_t first = dFeed.front().Sequence;
    std::size_t at = sequence + 1 > first ? std::size_t(sequence + 1 - first) : 0;
    for (; at < dFeed.size() && lines.size() < max; ++at) lines.push_back(dFeed[at]);
    return lines;
}

std::vector<AnsiString> TLineTap::Newest(const AnsiString& title, std::size_t count) const {
    std::lock_guard lock(mLock);
    std::vector<AnsiString> lines;
    const auto found = mByTitle.find(title);
    if (found == mByTitle.end()) return lines;
    for (auto it = found->second.rbegin(); it != found->second.rend() && lines.size() < count; ++it)
        lines.push_back(*it);
    return lines;
}

std::vector<AnsiString> TLineTap::Titles() const {
    std::lock_guard lock(mLock);
    std::vector<AnsiString> titles;
    for (const auto& [title, lines] : mByTitle) titles.push_back(title);
    return titles;
}

std::uint64_t TLineTap::LastSequence() const {
    std::lock_guard lock(mLock);
    return uSequence;
}

void TLineTap::WakeAll() {
    { std::lock_guard lock(mLock); }
    cvShown.notify_all();
}

TLineTap& ShownLines() {
    static TLineTap* tap = new TLineTap;
    return *tap;
}
