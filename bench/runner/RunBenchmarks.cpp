// run-benchmarks: runs every benchmark program that sits beside it (bench_* with Google
// Benchmark's JSON output, e2e_* which write the same shape), pairs each of our figures with
// the figure of the tool a user would pick instead, and prints one table: benchmark, ours,
// peer, ratio and the goal where there is one. The same table goes into a Markdown file
// (default bench/results.md) with the machine's core count and load; whatever follows the
// notes marker in an existing file is kept, so that hand-written notes survive a new run.
//
// With --beside-busy every program runs a second time right after its quiet run, with one
// busy process beside it (a plain spinning loop at normal priority that the runner starts and
// stops by its pid); the table then shows both columns and judges each goal on both.
//
//   run-benchmarks [results.md] [--min-time=S] [--repetitions=N] [--rounds=N] [--beside-busy]
#include "bench/runner/Json.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// KeptNotes searches for this exact text in an existing results file, and main writes it itself
// when none is found. Changing the text leaves notes kept under the old marker unfound.
const char* const kNotesMarker = "<!-- Notes below this line are kept when the file is written again. -->";

// These defaults apply when no option is given. MinTime stays a string and is passed as given to
// --benchmark_min_time, while ParseOptions keeps Repetitions and Rounds at 1 or more.
struct TOptions {
    std::string ResultsFile = "bench/results.md";
    std::string MinTime = "0.1";
    int Repetitions = 5;
    int Rounds = 2;
    bool BesideBusy = false;
};

// One program's run: its JSON entries, or why there are none.
struct TProgramRun {
    // Measure treats any status other than exactly "ok" as the reason a metric has no value, and
    // main returns 1 when any run ends without "ok".
    std::string Status = "not run"; // "ok", or what went wrong
    // Wall-clock time from starting the command to pclose, shown in the per-program summary.
    double Seconds = 0;
    std::vector<TJson> Entries;
};

// Measure reads rates and nanoseconds per item from items_per_second, and microseconds from
// real_time with time_unit. The four counter kinds read the named user counter and differ only in
// how Shown formats them.
enum TMeasure {
    mRate,      // items per second
    mNsPerItem, // wall-clock nanoseconds per item of the whole run (all threads together)
    mMicros,    // real time per iteration in microseconds
    mCounter,   // a user counter, a count
    mBytes,     // a user counter, in bytes
    mMsCounter, // a user counter, in milliseconds
    mNsCounter, // a user counter, in nanoseconds
};

// Counter names the user counter to read and is needed only by the counter measures; the others
// leave it null.
struct TMetric {
    const char* Program;
    // The run's name with * standing for any run of characters (the thread and repetition
    // parts of Google Benchmark's names).
    const char* Pattern;
    TMeasure Measure;
    const char* Counter = nullptr;
};

// Ratio bounds, ours = 0, ours at most a value in the row's unit, ours at most the peer's.
enum TGoalKind { gNone, gAtMost, gAtLeast, gZero, gValueAtMost, gNotAbovePeer };

// Bound is a ratio for gAtMost and gAtLeast, and a value in the row's own unit for gValueAtMost.
// gZero, gNotAbovePeer and gNone do not read it.
struct TGoal {
    TGoalKind Kind = gNone;
    double Bound = 0;
};

// Without a Peer, the peer and ratio columns show "-" and PeerLabel is not shown.
struct TRow {
    const char* Label;
    TMetric Ours;
    std::optional<TMetric> Peer;
    const char* PeerLabel;
    TGoal Goal;
};

// The order in which programs run and are listed in the report. A row whose program is missing
// here reads as "not run".
const std::vector<const char*> kPrograms = {"bench_rtl",      "bench_vcl",     "bench_logging",
                                            "bench_udp",      "bench_displays", "e2e_logging",
                                            "e2e_udp",        "e2e_monitor",    "bench_web",
                                            "bench_udp_networks"};

// Each row divides our figure by the peer's, both in the row's unit. For times, gAtMost 2.0 lets
// ours take up to twice the peer's time; for rates, gAtLeast 0.8 asks ours to reach 80% of the
// peer's rate. Names must match the patterns exactly except where a star stands.
std::vector<TRow> Rows() {
    // Shared by the log call rows: ours may take at most 1.5 times the peer's nanoseconds per
    // call.
    const TGoal within15{gAtMost, 1.5};
    return {
        {"Synchronize round trips per second",
         {"bench_rtl", "BM_SynchronizeRoundTrip*", mRate},
         TMetric{"bench_rtl", "BM_MutexCondvarHandOff*", mRate},
         "mutex + condition variable hand-off",
         {}},
        {"String list, 100000 lines inserted at the front, lines/s",
         {"bench_rtl", "BM_StringListInsertAtFront", mRate},
         TMetric{"bench_rtl", "BM_DequeInsertAtFront", mRate},
         "std::deque<std::string>",
         {}},
        {"String list as a 10000-line window (in at the front, out at the back), lines/s",
         {"bench_rtl", "BM_StringListWindow", mRate},
         TMetric{"bench_rtl", "BM_DequeWindow", mRate},
         "std::deque<std::string>",
         {gAtLeast, 0.8}},
        {"Log call, 1 thread, 0 pending",
         {"bench_logging", "BM_LogCall/0/*threads:1", mNsPerItem},
         TMetric{"bench_logging", "BM_SpdlogAsyncCall/*threads:1", mNsPerItem},
         "spdlog async logger call",
         within15},
        {"Log call, 1 thread, 100000 pending",
         {"bench_logging", "BM_LogCall/100000/*threads:1", mNsPerItem},
         TMetric{"bench_logging", "BM_SpdlogAsyncCall/*threads:1", mNsPerItem},
         "spdlog async logger call",
         within15},
        {"Log call, 4 threads, 0 pending",
         {"bench_logging", "BM_LogCall/0/*threads:4", mNsPerItem},
         TMetric{"bench_logging", "BM_SpdlogAsyncCall/*threads:4", mNsPerItem},
         "spdlog async logger call",
         within15},
        {"Log call, 4 threads, 100000 pending",
         {"bench_logging", "BM_LogCall/100000/*threads:4", mNsPerItem},
         TMetric{"bench_logging", "BM_SpdlogAsyncCall/*threads:4", mNsPerItem},
         "spdlog async logger call",
         within15},
        {"Log call flat in pending, 1 thread (100000 vs 0)",
         {"bench_logging", "BM_LogCall/100000/*threads:1", mNsPerItem},
         TMetric{"bench_logging", "BM_LogCall/0/*threads:1", mNsPerItem},
         "Log call with 0 pending",
         within15},
        {"Log call flat in pending, 4 threads (100000 vs 0)",
         {"bench_logging", "BM_LogCall/100000/*threads:4", mNsPerItem},
         TMetric{"bench_logging", "BM_LogCall/0/*threads:4", mNsPerItem},
         "Log call with 0 pending",
         within15},
        {"End to end, 4 x 50000 lines shown and in the day file, lines/s",
         {"e2e_logging", "E2E_Log_4x50000_ShownAndSaved", mRate},
         TMetric{"e2e_logging", "E2E_SpdlogAsyncDailyFile_4x50000", mRate},
         "spdlog async logger + daily file",
         {gAtLeast, 1.5}},
        {"End to end, 1 x 200000 lines shown and in the day file, lines/s",
         {"e2e_logging", "E2E_Log_1x200000_ShownAndSaved", mRate},
         TMetric{"e2e_logging", "E2E_SpdlogAsyncDailyFile_1x200000", mRate},
         "spdlog async logger + daily file, 1 thread",
         {gAtLeast, 1.0}},
        {"End to end, 8 x 25000 lines shown and in the day file, lines/s",
         {"e2e_logging", "E2E_Log_8x25000_ShownAndSaved", mRate},
         TMetric{"e2e_logging", "E2E_SpdlogAsyncDailyFile_8x25000", mRate},
         "spdlog async logger + daily file, 8 threads",
         {}},
        {"End to end log beside one round trip per line, lines/s",
         {"e2e_logging", "E2E_Log_4x50000_ShownAndSaved", mRate},
         TMetric{"e2e_logging", "E2E_SynchronizeRoundTrip_200000", mRate},
         "one bare Synchronize round trip per line",
         {gAtLeast, 0.5}},
        {"End to end lines/s, CacheLines 1000 vs 30",
         {"e2e_logging", "E2E_Log_4x50000_CacheLines1000", mRate},
         TMetric{"e2e_logging", "E2E_Log_4x50000_ShownAndSaved", mRate},
         "the same with CacheLines 30",
         {}},
        {"End to end lines/s, CacheLines 10000 vs 30",
         {"e2e_logging", "E2E_Log_4x50000_CacheLines10000", mRate},
         TMetric{"e2e_logging", "E2E_Log_4x50000_ShownAndSaved", mRate},
         "the same with CacheLines 30",
         {}},
        {"End to end lines/s, CacheLines 100000 vs 30",
         {"e2e_logging", "E2E_Log_4x50000_CacheLines100000", mRate},
         TMetric{"e2e_logging", "E2E_Log_4x50000_ShownAndSaved", mRate},
         "the same with CacheLines 30",
         {gAtLeast, 0.8}},
        {"Log: longest wait of a due 1 ms timer while 4 x 50000 lines pour in",
         {"e2e_logging", "E2E_Log_4x50000_ShownAndSaved", mMsCounter, "timer_wait_ms"},
         TMetric{"e2e_logging", "E2E_SpdlogAsyncDailyFile_4x50000", mMsCounter, "timer_wait_ms"},
         "idle main loop while spdlog writes",
         {gValueAtMost, 5}},
        {"UDP datagrams/s into OnUDPRead, 64 bytes",
         {"bench_udp", "BM_ServerOnUDPRead/64/1/*", mRate},
         TMetric{"bench_udp", "BM_PlainRecvfrom/64/*", mRate},
         "plain recvfrom loop",
         {gAtLeast, 1.0}},
        {"UDP datagrams/s into OnUDPRead, 1024 bytes",
         {"bench_udp", "BM_ServerOnUDPRead/1024/1/*", mRate},
         TMetric{"bench_udp", "BM_PlainRecvfrom/1024/*", mRate},
         "plain recvfrom loop",
         {gAtLeast, 1.0}},
        {"UDP datagrams/s into OnUDPRead, 64 bytes, beside one round trip each",
         {"bench_udp", "BM_ServerOnUDPRead/64/1/*", mRate},
         TMetric{"bench_udp", "BM_RecvfromWithMainThreadRoundTrip/64/*", mRate},
         "recvfrom + one main-thread round trip per datagram",
         {}},
        {"UDP datagrams/s into OnUDPRead, 64 bytes, 1 binding",
         {"bench_udp", "BM_ServerOnUDPRead/64/1/*", mRate},
         TMetric{"bench_udp", "BM_PlainRecvfromSockets/64/1/*", mRate},
         "1 socket, 1 recvfrom thread",
         {}},
        {"UDP datagrams/s into OnUDPRead, 64 bytes, 2 bindings",
         {"bench_udp", "BM_ServerOnUDPRead/64/2/*", mRate},
         TMetric{"bench_udp", "BM_PlainRecvfromSockets/64/2/*", mRate},
         "2 sockets, a recvfrom thread each",
         {gAtLeast, 0.9}},
        {"UDP datagrams/s into OnUDPRead, 64 bytes, 4 bindings",
         {"bench_udp", "BM_ServerOnUDPRead/64/4/*", mRate},
         TMetric{"bench_udp", "BM_PlainRecvfromSockets/64/4/*", mRate},
         "4 sockets, a recvfrom thread each",
         {gAtLeast, 0.9}},
        {"UDP datagrams/s into OnUDPRead, 64 bytes, IPv6 loopback",
         {"bench_udp_networks", "BM_ServerOnUDPRead6/64/*", mRate},
         TMetric{"bench_udp_networks", "BM_PlainRecvfrom6/64/*", mRate},
         "plain IPv6 recvfrom loop",
         {gAtLeast, 0.8}},
        {"UDP multicast datagrams lost of 100000 sent to a group on lo as fast as one sender can",
         {"bench_udp_networks", "BM_MulticastFloodServer*", mCounter, "lost"},
         TMetric{"bench_udp_networks", "BM_MulticastFloodPlain*", mCounter, "lost"},
         "plain socket joined to the group, same receive queue",
         {gNotAbovePeer, 0}},
        {"UDP datagrams lost of 20000 sent at 20000/s, best round",
         {"e2e_udp", "E2E_UdpPaced20000_ServerOnUDPRead", mCounter, "lost"},
         TMetric{"e2e_udp", "E2E_UdpPaced20000_Recvfrom", mCounter, "lost"},
         "plain recvfrom loop, same receive queue",
         {gZero, 0}},
        {"UDP datagrams lost of 20000 sent at 20000/s, worst round",
         {"e2e_udp", "E2E_UdpPaced20000_ServerOnUDPRead", mCounter, "lost_worst_round"},
         TMetric{"e2e_udp", "E2E_UdpPaced20000_Recvfrom", mCounter, "lost_worst_round"},
         "plain recvfrom loop, same receive queue",
         {}},
        {"UDP datagrams lost of 100000 sent as fast as one sender can, best round",
         {"e2e_udp", "E2E_UdpFlood100000_ServerOnUDPRead", mCounter, "lost"},
         TMetric{"e2e_udp", "E2E_UdpFlood100000_Recvfrom", mCounter, "lost"},
         "plain recvfrom loop, same receive queue",
         {gNotAbovePeer, 0}},
        {"UDP datagrams lost of 100000 sent as fast as one sender can, worst round",
         {"e2e_udp", "E2E_UdpFlood100000_ServerOnUDPRead", mCounter, "lost_worst_round"},
         TMetric{"e2e_udp", "E2E_UdpFlood100000_Recvfrom", mCounter, "lost_worst_round"},
         "plain recvfrom loop, same receive queue",
         {}},
        {"UDP longest wait of a due 1 ms timer, 20000/s (best round)",
         {"e2e_udp", "E2E_UdpPaced20000_ServerOnUDPRead", mMsCounter, "timer_wait_ms"},
         TMetric{"e2e_udp", "E2E_UdpPaced20000_Recvfrom", mMsCounter, "timer_wait_ms"},
         "idle main loop beside a recvfrom thread",
         {gValueAtMost, 5}},
        {"UDP longest wait of a due 1 ms timer, 100000 at full speed (best round)",
         {"e2e_udp", "E2E_UdpFlood100000_ServerOnUDPRead", mMsCounter, "timer_wait_ms"},
         TMetric{"e2e_udp", "E2E_UdpFlood100000_Recvfrom", mMsCounter, "timer_wait_ms"},
         "idle main loop beside a recvfrom thread",
         {gValueAtMost, 5}},
        {"UDP longest pause between deliveries at 20000/s, best round",
         {"e2e_udp", "E2E_UdpPaced20000_ServerOnUDPRead", mMsCounter, "longest_gap_ms"},
         TMetric{"e2e_udp", "E2E_UdpPaced20000_Recvfrom", mMsCounter, "longest_gap_ms"},
         "plain recvfrom loop, same receive queue",
         {}},
        {"UDP socket receive queue at 20000/s (as the listener asks for it)",
         {"e2e_udp", "E2E_UdpPaced20000_ServerOnUDPRead", mMsCounter, "socket_queue_ms"},
         std::nullopt,
         "",
         {}},
        {"Main-thread time per scrape of 100 families, us",
         {"bench_web", "BM_ScrapeMainThreadTime*", mMicros},
         TMetric{"bench_web", "BM_RenderOnMainThread*", mMicros},
         "the same families rendered on the main thread",
         {gValueAtMost, 50}},
        {"UDP Send of 64 bytes",
         {"bench_udp", "BM_ServerSend/64/1", mNsPerItem},
         TMetric{"bench_udp", "BM_PlainSendto/64/1", mNsPerItem},
         "plain sendto",
         {gAtMost, 1.1}},
        {"UDP Send of 64 bytes, 2 bindings",
         {"bench_udp", "BM_ServerSend/64/2", mNsPerItem},
         TMetric{"bench_udp", "BM_PlainSendto/64/2", mNsPerItem},
         "a plain sendto from each of 2 sockets",
         {}},
        {"UDP Send of 64 bytes, 4 bindings",
         {"bench_udp", "BM_ServerSend/64/4", mNsPerItem},
         TMetric{"bench_udp", "BM_PlainSendto/64/4", mNsPerItem},
         "a plain sendto from each of 4 sockets",
         {}},
        {"Compass UpdateImage per second (default gauge)",
         {"bench_displays", "BM_CompassUpdateImage", mRate},
         TMetric{"bench_displays", "BM_CairoCompass", mRate},
         "Cairo, no antialiasing",
         {gAtLeast, 1.0}},
        {"Compass angle and value: one rebuild against two",
         {"bench_displays", "BM_CompassSetAngleValue", mRate},
         TMetric{"bench_displays", "BM_CompassSetAngleThenValue", mRate},
         "SetAngle then SetValue",
         {}},
        {"Monitor headless, 100000 at 20000/s: datagrams without their day-file line",
         {"e2e_monitor", "E2E_Monitor_Headless_20000PerSecondFor5s", mCounter, "lost"},
         std::nullopt,
         "",
         {gZero, 0}},
        {"Monitor with its windows on Xvfb, 50000 at 10000/s: datagrams without their line",
         {"e2e_monitor", "E2E_Monitor_Window_10000PerSecondFor5s", mCounter, "lost"},
         std::nullopt,
         "",
         {gZero, 0}},
        {"Monitor main-thread time per datagram, headless at 20000/s",
         {"e2e_monitor", "E2E_Monitor_Headless_20000PerSecondFor5s", mNsCounter,
          "main_thread_ns_per_datagram"},
         std::nullopt,
         "",
         {}},
        {"Monitor main-thread time per datagram, windows on Xvfb at 10000/s",
         {"e2e_monitor", "E2E_Monitor_Window_10000PerSecondFor5s", mNsCounter,
          "main_thread_ns_per_datagram"},
         std::nullopt,
         "",
         {gValueAtMost, 10000}},
        {"Monitor headless, 100000 at 20000/s, scraped every 100 ms and its page open: datagrams "
         "without their line",
         {"e2e_monitor", "E2E_Monitor_Web_20000PerSecondFor5s", mCounter, "lost"},
         std::nullopt,
         "",
         {gZero, 0}},
        {"Monitor at 20000/s, scraped every 100 ms and its page open: longest wait of a due 1 ms "
         "timer",
         {"e2e_monitor", "E2E_Monitor_Web_20000PerSecondFor5s", mMsCounter, "timer_wait_ms"},
         std::nullopt,
         "",
         {gValueAtMost, 10}},
        {"Monitor main-thread time per datagram at 20000/s, scraped and its page open",
         {"e2e_monitor", "E2E_Monitor_Web_20000PerSecondFor5s", mNsCounter,
          "main_thread_ns_per_datagram"},
         TMetric{"e2e_monitor", "E2E_Monitor_Headless_20000PerSecondFor5s", mNsCounter,
                 "main_thread_ns_per_datagram"},
         "the same run with nobody watching",
         {}},
        {"Monitor headless, 100000 as fast as one sender can: datagrams lost",
         {"e2e_monitor", "E2E_Monitor_Headless_100000FlatOut", mCounter, "lost"},
         TMetric{"e2e_monitor", "E2E_PlainRecvfrom_100000FlatOut", mCounter, "lost"},
         "plain recvfrom loop, same receive queue",
         {gNotAbovePeer, 0}},
        {"Monitor main-thread time per datagram, headless, as fast as one sender can",
         {"e2e_monitor", "E2E_Monitor_Headless_100000FlatOut", mNsCounter,
          "main_thread_ns_per_datagram"},
         std::nullopt,
         "",
         {}},
        {"History reload time, 100 MB file vs 1 MB (CacheLines 30)",
         {"bench_logging", "BM_HistoryReload/100", mMicros},
         TMetric{"bench_logging", "BM_HistoryReload/1", mMicros},
         "the same reload of a 1 MB file",
         {gAtMost, 2.0}},
        {"History reload peak heap, 100 MB file vs 1 MB",
         {"bench_logging", "BM_HistoryReload/100", mBytes, "peak_heap_bytes"},
         TMetric{"bench_logging", "BM_HistoryReload/1", mBytes, "peak_heap_bytes"},
         "the same reload of a 1 MB file",
         {gAtMost, 2.0}},
        {"Window built from its form resource (form, list box, timer, 3 handlers), per second",
         {"bench_vcl", "BM_WindowFromForm", mRate},
         TMetric{"bench_vcl", "BM_WindowInCode", mRate},
         "the same window built in code",
         {gAtLeast, 0.5}},
        {"Form of 20000 components read, against a form of 1000",
         {"bench_vcl", "BM_ReadFormOfComponents/20000", mMicros},
         TMetric{"bench_vcl", "BM_ReadFormOfComponents/1000", mMicros},
         "the same form with 1000 components",
         {gAtMost, 20.0}},
        {"List view of 200000 rows destroyed, against one of 100000",
         {"bench_vcl", "BM_DestroyListView/200000", mMicros},
         TMetric{"bench_vcl", "BM_DestroyListView/100000", mMicros},
         "the same list view with 100000 rows",
         {gAtMost, 2.5}},
        {"Rows' worth of pixels painted per new line, 30-row list scrolled to the top",
         {"bench_vcl", "BM_ListBoxNewLineAtTop", mCounter, "rows_per_line"},
         TMetric{"bench_vcl", "BM_ListBoxNewLineWholeRepaint", mCounter, "rows_per_line"},
         "the same window painted whole for each line",
         {gValueAtMost, 2}},
        {"Rows' worth of pixels painted per new line, 30-row log window scrolled to the top",
         {"bench_vcl", "BM_LogWindowNewLineAtTop", mCounter, "rows_per_line"},
         TMetric{"bench_vcl", "BM_LogWindowNewLineWholeRepaint", mCounter, "rows_per_line"},
         "the same window painted whole for each line",
         {gValueAtMost, 2}},
        {"Log window built from its form resource, per second",
         {"bench_logging", "BM_LogFormLoad", mRate},
         TMetric{"bench_logging", "BM_LogFormInCode", mRate},
         "the same window built in code",
         {gAtLeast, 0.8}},
    };
}

// Only * is special, and every other character must match itself. A star first tries to match
// nothing and then swallows one character at a time. So "a*c" matches "ac" and "abbc" but not
// "abcd", and a pattern without a star must equal the name.
bool GlobMatch(const char* pattern, const char* text) {
    if (*pattern == 0) return *text == 0;
    if (*pattern == '*')
        return GlobMatch(pattern + 1, text) || (*text != 0 && GlobMatch(pattern, text + 1));
    return *text == *pattern && GlobMatch(pattern + 1, text + 1);
}

// Every run of the benchmark (each repetition), without the aggregates over them.
std::vector<const TJson*> FindRuns(const TProgramRun& run, const char* pattern) {
    std::vector<const TJson*> found;
    for (const TJson& e : run.Entries) {
        // run_name is preferred; entries without a text run_name fall back to name.
        const std::string name = e["run_name"].IsText() ? e["run_name"].Text() : e["name"].Text();
        // An entry with no run_type reads it as an empty text and is kept, so output that never
        // marks run types counts every entry as a run.
        if (e["run_type"].Text() != "aggregate" && GlobMatch(pattern, name.c_str()))
            found.push_back(&e);
    }
    return found;
}

// Converts real_time to microseconds using its time_unit. "us" and any unrecognised unit pass
// through unchanged; for example, 2500 with "ns" gives 2.5.
double Microseconds(const TJson& e) {
    const std::string unit = e["time_unit"].Text();
    const double t = e["real_time"].Number();
    if (unit == "ns") return t / 1e3;
    if (unit == "ms") return t * 1e3;
    if (unit == "s") return t * 1e6;
    return t;
}

// The metric's value, or the reason there is none.
struct TValue {
    // Number is set when a value was measured; otherwise Problem holds the text shown in its
    // place.
    std::optional<double> Number;
    std::string Problem;
};

// The best repetition: on a machine shared with other work, the fastest run is the one least
// disturbed, and so the figure that repeats best from one run of the program to the next.
// Counters take the highest value of all repetitions instead.
TValue Measure(const std::map<std::string, TProgramRun>& runs, const TMetric& m) {
    const auto run = runs.find(m.Program);
    // A program missing from the map reads as "not run". One that ran without ending "ok" passes
    // its own status on as the problem.
    if (run == runs.end() || run->second.Status != "ok")
        return {std::nullopt, run == runs.end() ? "not run" : run->second.Status};
    const std::vector<const TJson*> found = FindRuns(run->second, m.Pattern);
    if (found.empty()) return {std::nullopt, "no result"};
    std::optional<double> best;
    for (const TJson* e : found) {
        // One failed repetition makes the whole metric unmeasured, even when other repetitions
        // succeeded, and the row shows that repetition's error message.
        if (e->Has("error_occurred") && (*e)["error_occurred"].Bool())
            return {std::nullopt, "error: " + (*e)["error_message"].Text()};
        double value = 0;
        switch (m.Measure) {
        case mRate:
        case mNsPerItem: value = (*e)["items_per_second"].Number(); break;
        // Times are negated so that the single "largest wins" rule below picks the smallest time.
        // For example, repetitions of 12 and 9 us become -12 and -9, -9 wins, and the sign is
        // restored at the end.
        case mMicros: value = -Microseconds(*e); break;
        case mCounter:
        case mBytes:
        case mMsCounter:
        case mNsCounter:
            // A repetition without the counter makes the metric unmeasured and names the counter,
            // for example "no lost".
            if (!e->Has(m.Counter)) return {std::nullopt, std::string("no ") + m.Counter};
            value = (*e)[m.Counter].Number();
            break;
        }
        // found is not empty, so the first repetition always sets best and best holds a value
        // after the loop.
        if (!best || value > *best) best = value;
    }
    switch (m.Measure) {
    case mNsPerItem:
        // Nanoseconds per item come from the best rate: 20,000,000 items/s gives 1e9 / 2e7 = 50
        // ns. A missing items_per_second reads as 0 and ends here as "no rate".
        if (*best <= 0) return {std::nullopt, "no rate"};
        return {1e9 / *best, {}};
    case mMicros: return {-*best, {}};
    default: return {best, {}};
    }
}

// Formats one double into a 64-byte buffer, where snprintf cuts longer output, and then appends
// the suffix.
std::string Printf(const char* format, double value, const char* suffix = "") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text) + suffix;
}

// The unit follows the size of the value. For a rate, 2,500,000 shows as "2.50M/s" and 1,500 as
// "1.5k/s". Nanoseconds per item switch to microseconds only from 10,000, so 9,999 stays "9999 ns"
// and 15,000 shows as "15.0 us".
std::string Shown(TMeasure measure, double v) {
    switch (measure) {
    case mRate:
        if (v >= 1e6) return Printf("%.2f", v / 1e6, "M/s");
        if (v >= 1e3) return Printf("%.1f", v / 1e3, "k/s");
        return Printf("%.0f", v, "/s");
    case mNsPerItem:
        if (v >= 1e6) return Printf("%.2f", v / 1e6, " ms");
        if (v >= 1e4) return Printf("%.1f", v / 1e3, " us");
        return Printf("%.0f", v, " ns");
    case mMicros:
        if (v >= 1e4) return Printf("%.1f", v / 1e3, " ms");
        return Printf("%.1f", v, " us");
    // Counters carry no unit, and whole numbers print without decimals: 3 shows as "3" and 2.5 as
    // "2.50".
    case mCounter: return Printf(v == std::floor(v) ? "%.0f" : "%.2f", v);
    case mMsCounter: return Printf("%.1f", v, " ms");
    case mNsCounter:
        if (v >= 1e4) return Printf("%.1f", v / 1e3, " us");
        return Printf("%.0f", v, " ns");
    case mBytes:
        // Binary units are used, so 3,145,728 bytes shows as "3.0 MiB".
        if (v >= 1 << 20) return Printf("%.1f", v / (1 << 20), " MiB");
        if (v >= 1 << 10) return Printf("%.1f", v / (1 << 10), " KiB");
        return Printf("%.0f", v, " B");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// One row measured in one pass: the figures, and the goal's bound with its verdict.
struct TFigures {
    std::string Ours, Peer, Ratio;
    std::string Bound;   // "ratio >= 1", "ours <= 5.0 ms"; empty without a goal
    std::string Verdict; // "met", "MISSED" or "not measured"
    // Also set when the goal could not be judged for lack of a value, so an unmeasured goal counts
    // as missed.
    bool Missed = false;
};

TFigures Evaluate(const std::map<std::string, TProgramRun>& runs, const TRow& row) {
    TFigures line;
    const TValue ours = Measure(runs, row.Ours);
    line.Ours = ours.Number ? Shown(row.Ours.Measure, *ours.Number) : ours.Problem;
    std::optional<double> ratio;
    std::optional<double> peerValue;
    if (row.Peer) {
        const TValue peer = Measure(runs, *row.Peer);
        peerValue = peer.Number;
        line.Peer = peer.Number ? Shown(row.Peer->Measure, *peer.Number) : peer.Problem;
        // The ratio needs both values and a non-zero peer. For example, ours 60 ns against a
        // peer's 40 ns gives 1.50x, which a "ratio <= 1.5" goal still meets.
        if (ours.Number && peer.Number && *peer.Number != 0) ratio = *ours.Number / *peer.Number;
    } else {
        line.Peer = "-";
    }
    line.Ratio = ratio ? Printf("%.2f", *ratio, "x") : "-";
    // An unmeasured goal gets the verdict "not measured" and is also marked missed.
    auto judge = [&](bool measured, bool missed) {
        line.Missed = !measured || missed;
        line.Verdict = !measured ? "not measured" : missed ? "MISSED" : "met";
    };
    switch (row.Goal.Kind) {
    case gNone: return line;
    case gZero:
        line.Bound = "ours = 0";
        // Any non-zero figure misses this goal; for example, 3 datagrams lost gives MISSED.
        judge(bool(ours.Number), ours.Number && *ours.Number != 0);
        return line;
    case gValueAtMost:
        line.Bound = "ours <= " + Shown(row.Ours.Measure, row.Goal.Bound);
        // The bound is compared in the row's own unit, so a 5 ms timer goal is missed by 5.1 ms
        // and met by exactly 5.
        judge(bool(ours.Number), ours.Number && *ours.Number > row.Goal.Bound);
        return line;
    case gNotAbovePeer:
        line.Bound = "ours <= peer";
        // Compares the raw values, not the ratio, so a row can be judged even when the peer's
        // figure is 0: ours 0 meets it and ours 1 misses it.
        judge(ours.Number && peerValue, ours.Number && peerValue && *ours.Number > *peerValue);
        return line;
    case gAtMost:
    case gAtLeast: {
        const bool atMost = row.Goal.Kind == gAtMost;
        // %.2g drops trailing zeros, so bounds of 1.5, 2.0 and 20.0 show as "1.5", "2" and "20".
        line.Bound = Printf(atMost ? "ratio <= %.2g" : "ratio >= %.2g", row.Goal.Bound);
        judge(bool(ratio), ratio && (atMost ? *ratio > row.Goal.Bound : *ratio < row.Goal.Bound));
        return line;
    }
    }
    return line;
}

// A row of the table: the quiet run's figures and, when there was one, the busy run's.
struct TLine {
    std::string Label;
    TFigures Quiet;
    std::optional<TFigures> Busy;
    // Holds the bound with the verdict of each pass, or, for a row without a goal, a hint of which
    // way is better.
    std::string Goal;
    bool Missed = false;
};

TLine Judge(const TRow& row, const std::map<std::string, TProgramRun>& quiet,
            const std::map<std::string, TProgramRun>* busy) {
    TLine line;
    line.Label = row.Label;
    line.Quiet = Evaluate(quiet, row);
    // The peer's label is added only to the quiet column, so the busy column shows the bare
    // figure.
    if (row.Peer) line.Quiet.Peer += std::string(" (") + row.PeerLabel + ")";
    if (busy) line.Busy = Evaluate(*busy, row);
    // Rows without a goal are never counted as missed. Rows with a peer get a hint of which way is
    // better, and every measure except a rate counts as lower is better.
    if (line.Quiet.Bound.empty()) {
        const char* direction =
            row.Ours.Measure != mRate ? "lower is better" : "higher is better";
        line.Goal = row.Peer ? std::string("- (") + direction + ")" : "-";
        return line;
    }
    // A goal is missed when either pass misses it or cannot measure it.
    line.Missed = line.Quiet.Missed || (line.Busy && line.Busy->Missed);
    line.Goal = line.Quiet.Bound + ": " +
                (line.Busy ? "quiet " + line.Quiet.Verdict + ", busy " + line.Busy->Verdict
                           : line.Quiet.Verdict);
    return line;
}

std::string Table(const std::vector<TLine>& lines, bool besideBusy) {
    std::ostringstream out;
    // The header always includes the busy columns, so the table keeps eight columns; without busy
    // figures they show "not run", "-" and "-".
    out << "| benchmark | ours | peer | ratio | ours, busy | peer, busy | ratio, busy | goal |\n";
    out << "|---|---|---|---|---|---|---|---|\n";
    for (const TLine& l : lines) {
        out << "| " << l.Label << " | " << l.Quiet.Ours << " | " << l.Quiet.Peer << " | "
            << l.Quiet.Ratio << " | ";
        if (l.Busy)
            out << l.Busy->Ours << " | " << l.Busy->Peer << " | " << l.Busy->Ratio;
        else
            out << (besideBusy ? "not run" : "not run (no --beside-busy)") << " | - | -";
        out << " | " << l.Goal << " |\n";
    }
    return out.str();
}

// One busy process beside a run: a child that spins at normal priority until the runner
// stops it by its pid, and that ends with the runner if the runner dies first.
class TBusyProcess {
public:
    // The parent's pid is taken before fork so that the child can tell whether the runner already
    // died before prctl took effect. In that case the death signal would never come, so the child
    // exits at once.
    TBusyProcess() {
        const pid_t parent = getpid();
        FPid = fork();
        if (FPid == 0) {
            // SIGKILL reaches the child when the thread that forked it ends, so a runner killed
            // mid-run leaves no spinning child behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            // volatile keeps the compiler from removing a loop that has no other effect.
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        // Only the parent reaches this line; a failed fork leaves no child and raises.
        if (FPid < 0) throw std::runtime_error("cannot start the busy process");
    }
    // SIGKILL cannot be caught or ignored, and waitpid reaps the child so that it does not stay as
    // a zombie.
    ~TBusyProcess() {
        kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
    }
    // Copying is deleted because each copy's destructor would kill and wait for the same pid.
    TBusyProcess(const TBusyProcess&) = delete;
    TBusyProcess& operator=(const TBusyProcess&) = delete;

private:
    pid_t FPid = -1;
};

// Runs the program with its standard output captured (and its errors into a file, shown when
// it fails), bounded by `timeout`.
TProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& args,
                       int limitSeconds) {
    TProgramRun run;
    // A program that is missing or not executable is reported as "not built" without starting
    // anything, and main then skips its busy run.
    if (access(program.c_str(), X_OK) != 0) {
        run.Status = "not built";
        return run;
    }
    // The error file is named after the program in the temp directory, so two runs of the same
    // program at once would share it. It is removed before returning.
    const fs::path errors = fs::temp_directory_path() / (program.filename().string() + ".stderr");
    // popen runs this through the shell. coreutils timeout sends SIGTERM after limitSeconds and
    // SIGKILL 5 s later if the program is still running, and it exits with 124 when the limit was
    // reached. Single quotes keep spaces in paths and arguments together.
    std::string command = "timeout -k 5 " + std::to_string(limitSeconds) + " '" +
                          program.string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " 2>'" + errors.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        run.Status = "cannot start";
        return run;
    }
    std::string output;
    char buffer[4096];
    // All of standard output is collected first; pclose then waits for the command and returns its
    // wait status.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A command that did not exit normally gets code -1, which shows as "exit -1".
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    try {
        // Output without a "benchmarks" member gives an empty list, because a missing member reads
        // as null.
        run.Entries = TJson::Parse(output)["benchmarks"].Elements();
        // 124 is the exit code of timeout; any other non-zero code shows as "exit N".
        run.Status = code == 0 ? "ok" : code == 124 ? "timed out" : "exit " + std::to_string(code);
        // A program that reports failed runs still has the others to show.
        if (code == 1 && !run.Entries.empty()) run.Status = "ok";
    } catch (const std::exception& e) {
        // A parse failure after the limit was reached still reads as "timed out", since a killed
        // program's output may be cut short.
        run.Status = code == 124 ? "timed out" : std::string("unreadable output (") + e.what() + ")";
    }
    // The saved error output is shown only for a run that did not end "ok".
    if (run.Status != "ok") {
        std::ifstream in(errors);
        std::cerr << "run-benchmarks: " << program.filename().string() << ": " << run.Status
                  << "\n"
                  << in.rdbuf() << "\n";
    }
    // Removal errors are ignored, for example when the error file was never created.
    std::error_code ignored;
    fs::remove(errors, ignored);
    return run;
}

// The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages. Without the
// file all three read empty, and "unknown" is returned.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

// Local date and time to the minute, for the report's opening line.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
    return text;
}

// The part of an existing results file after the notes marker (the marker included).
std::string KeptNotes(const std::string& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Everything from the first marker on is kept. A missing file, or one without the marker,
    // gives an empty text.
    const size_t at = all.find(kNotesMarker);
    return at == std::string::npos ? std::string() : all.substr(at);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // rfind at position 0 tests for a prefix, and the offsets 11, 14 and 9 are the lengths of
        // the option names with their "=".
        if (a.rfind("--min-time=", 0) == 0)
            options.MinTime = a.substr(11);
        else if (a.rfind("--repetitions=", 0) == 0)
            options.Repetitions = std::max(1, std::atoi(a.c_str() + 14));
        else if (a.rfind("--rounds=", 0) == 0)
            options.Rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a == "--beside-busy")
            options.BesideBusy = true;
        else if (a.rfind("--", 0) != 0)
            options.ResultsFile = a;
        else
            throw std::invalid_argument("unknown option " + a);
    }
    return options;
}

} // namespace

// The arguments and the time limit of one program's run.
std::vector<std::string> ArgsFor(const char* name, const TOptions& options, int& limit) {
    // Programs named bench_ are Google Benchmark programs and get its flags with a 120 s limit.
    // All others get only --rounds and a 150 s limit. The limit is returned through the reference.
    if (std::strncmp(name, "bench_", 6) != 0) {
        limit = 150;
        return {"--rounds=" + std::to_string(options.Rounds)};
    }
    limit = 120;
    return {"--benchmark_format=json", "--benchmark_min_time=" + options.MinTime,
            "--benchmark_repetitions=" + std::to_string(options.Repetitions),
            // The repetitions of a program's benchmarks in a shuffled order, so that ours and
            // the peer's meet the same spells of load from other work.
            "--benchmark_enable_random_interleaving=true"};
}

// Lists programs in kPrograms order and skips those without a run, as busyRuns lacks programs that
// were not built; each entry reads " name status (12.3 s);".
std::string Programs(const std::map<std::string, TProgramRun>& runs) {
    std::string text;
    for (const char* name : kPrograms) {
        const auto run = runs.find(name);
        if (run == runs.end()) continue;
        text += std::string(" ") + name + " " + run->second.Status +
                Printf(" (%.1f s)", run->second.Seconds) + ";";
    }
    return text;
}

int main(int argc, char** argv) {
    TOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "run-benchmarks: " << e.what()
                  << "\nusage: run-benchmarks [results.md] [--min-time=S] [--repetitions=N] "
                     "[--rounds=N] [--beside-busy]\n";
        // Exit status 2 marks a usage error, as distinct from 1 for failed runs or an unwritable
        // file.
        return 2;
    }
    // Programs are looked up beside the runner's own executable, found through /proc/self/exe, so
    // the working directory does not matter.
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // Read before any program runs, so it describes the machine as found.
    const std::string loadBefore = LoadAverage();
    const auto start = std::chrono::steady_clock::now();

    // Each program's busy run follows its quiet run at once, so that both meet the same
    // spell of other work on the machine.
    std::map<std::string, TProgramRun> runs, busyRuns;
    std::string busyLoads;
    for (const char* name : kPrograms) {
        int limit = 0;
        const std::vector<std::string> args = ArgsFor(name, options, limit);
        std::cout << "run-benchmarks: " << name << " ..." << std::flush;
        runs[name] = RunProgram(folder / name, args, limit);
        std::cout << " " << runs[name].Status << Printf(" (%.1f s)", runs[name].Seconds);
        // A program that is not built gets no busy run and so has no entry in busyRuns.
        if (options.BesideBusy && runs[name].Status != "not built") {
            std::cout << "; beside a busy process ..." << std::flush;
            {
                const TBusyProcess busy;
                busyRuns[name] = RunProgram(folder / name, args, limit);
            }
            // Keeps only the one-minute figure, the text up to the first space. If the load
            // average is "unknown", find returns npos and the whole word is kept.
            busyLoads += std::string(busyLoads.empty() ? "" : ", ") + name + " " +
                         LoadAverage().substr(0, LoadAverage().find(' '));
            std::cout << " " << busyRuns[name].Status
                      << Printf(" (%.1f s)", busyRuns[name].Seconds);
        }
        std::cout << "\n";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<TLine> lines;
    int missed = 0;
    // Rows are judged only after every program has run, since one row may read two programs and
    // both passes.
    for (const TRow& row : Rows()) {
        lines.push_back(Judge(row, runs, options.BesideBusy ? &busyRuns : nullptr));
        // Adds 1 for each row whose goal was missed in either pass; rows without a goal add
        // nothing.
        missed += lines.back().Missed;
    }
    const std::string table = Table(lines, options.BesideBusy);

    std::ostringstream report;
    report << "# Benchmarks beside the tools users would pick instead\n\n";
    report << "Written by `run-benchmarks` (`./do bench" << (options.BesideBusy ? " --beside-busy" : "")
           << "`) on " << Today() << ": " << cores << " cores, load average " << loadBefore
           << " at the start; the whole run took " << Printf("%.0f", seconds) << " s.\n";
    report << "Google Benchmark programs: at least " << options.MinTime << " s per benchmark, "
           << options.Repetitions
           << " repetitions (the Log call: 10 repetitions of 20000 calls per thread), "
              "interleaved in a random order; end-to-end programs: "
           << options.Rounds
           << " rounds, interleaved. Shown is the best repetition or round of each, the one least disturbed "
              "by other work on the machine (for datagram losses the round with the fewest; the "
              "peak heap is the highest of all repetitions).\n\n";
    report << "The ratio is ours divided by the peer in the row's unit: for a time lower is "
              "better, for a rate higher is better.\n\n";
    if (options.BesideBusy)
        report << "The busy columns come from a second run of each program, right after its "
                  "quiet run, with one busy process beside it (a spinning loop at normal "
                  "priority); a goal is met only when it is met in both. One-minute load "
                  "average after each busy run: "
               << busyLoads << ".\n\n";
    else
        report << "The busy columns were not run: `./do bench --beside-busy` runs them.\n\n";
    report << table << "\n";
    report << "Goals missed: " << missed << ".\n\nPrograms:" << Programs(runs);
    if (options.BesideBusy) report << "\n\nBeside a busy process:" << Programs(busyRuns);
    report << "\n\n";

    // The console gets the same table as the file, followed by the count of missed goals and the
    // machine's state.
    std::cout << "\n" << table << "\nGoals missed: " << missed << "; cores: " << cores
              << "; load average at the start: " << loadBefore << "\n";

    // The notes are read before the ofstream opens the file, because opening it truncates the
    // file.
    const std::string kept = KeptNotes(options.ResultsFile);
    std::ofstream out(options.ResultsFile);
    if (!out) {
        std::cerr << "run-benchmarks: cannot write " << options.ResultsFile << "\n";
        return 1;
    }
    // A file without the marker gets a fresh marker, so that notes written below it survive the
    // next run.
    out << report.str() << (kept.empty() ? std::string(kNotesMarker) + "\n" : kept);
    // The file is written first. The exit status is then 1 when any program in either pass did not
    // end "ok", and 0 otherwise; missed goals do not change it.
    for (const auto* pass : {&runs, &busyRuns})
        for (const auto& [name, run] : *pass)
            if (run.Status != "ok") return 1;
    return 0;
}
