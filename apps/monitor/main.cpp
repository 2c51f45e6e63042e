// monitor: receives UDP datagrams, logs each one naming its sender, turns heading datagrams
// into a compass reading, shows its peers and relays every logged line. With --demo it feeds
// itself from built-in senders, saves pictures of its windows (each alone, and both side by
// side in overview.png) and prints a summary.
#include "apps/monitor/Demo.h"
#include "apps/monitor/Monitor.h"
#include "apps/monitor/Options.h"
#include "apps/monitor/Signals.h"
#include "apps/monitor/Web.h"
#include "logging/Drallog.h"
#include "logging/Log.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Metrics.h"
#include "platform/rtl/ReverseLines.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/vcl/Backend.h"
#include "platform/vcl/Bitmap.h"
#include "syslog/Syslog.h"
#include "udp/Draludplistener.h"
#include "web/Websvr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int kStartTimeoutMs = 5000;
const int kDrainTimeoutMs = 5000;
const int kSummaryLines = 5;
// The summary's last lines are looked for in no more than this much of the day file's end.
const std::int64_t kSummaryBytes = 1 << 20;
// How long a stopping monitor keeps its final numbers up for a scraper that is there.
const int kLastScrapeMs = 5000;

// A run-time failure; the message is one line meant for the user.
class EMonitor : public Exception {
    using Exception::Exception;
};

AnsiString AbsolutePath(const AnsiString& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? AnsiString(resolved) : path;
}

// The size of a regular file; 0 for anything else.
std::int64_t RegularFileSize(const AnsiString& fileName) {
    struct stat st {};
    return stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// The last lines of the file, oldest first, read from its end and none before the offset
// `from`, so that lines of earlier runs in the same day file are not taken for this run's.
std::vector<AnsiString> LastLines(const AnsiString& fileName, std::int64_t from,
                                  std::size_t count) {
    std::vector<AnsiString> lines;
    TReverseLines reader(fileName, kSummaryBytes, from);
    for (AnsiString line; lines.size() < count && reader.Next(line);) lines.push_back(line);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

// The pictures are saved when the run ends: a folder that cannot take them is refused before
// the monitor listens, not after it has run.
void CheckOutFolder(const AnsiString& folder) {
    if (!ForceDirectories(folder))
        throw EMonitor("--out: cannot make the folder " + folder + ": " + SysErrorMessage(errno));
    AnsiString probe = IncludeTrailingPathDelimiter(folder) + ".monitor-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        throw EMonitor("--out: cannot write into the folder " + folder + ": " +
                       SysErrorMessage(errno));
    close(fd);
    unlink(probe.c_str());
}

AnsiString Counted(int n, const char* noun) {
    return Format("%d %s%s", n, noun, n == 1 ? "" : "s");
}

struct TRunResult {
    int Datagrams = 0;
    int Peers = 0;
    int Lines = 0;
    int Errors = 0;
    AnsiString LogFile;
    // Where this run's lines begin in LogFile.
    std::int64_t LogStart = 0;
    // Lines of this run that did not reach the file, and why the last try failed.
    int Unsaved = 0;
    AnsiString SaveError;
    std::vector<AnsiString> Pictures;
    AnsiString Syslog; // the forwarder's summary line, when there is one
    AnsiString Metrics; // where the demo's scrape went
};

AnsiString SavePicture(TForm* form, const AnsiString& folder, const char* name) {
    const AnsiString file = IncludeTrailingPathDelimiter(folder) + name;
    form->SaveToPng(file);
    return Format("%s (%d x %d)", AbsolutePath(file), form->Width(), form->Height());
}

// The forms side by side, left to right, on the classic desktop colour: one picture of all
// the monitor shows.
AnsiString SaveOverview(const std::vector<TForm*>& forms, const AnsiString& folder) {
    const int gap = 12;
    int width = gap, height = 0;
    for (TForm* f : forms) {
        width += f->Width() + gap;
        height = std::max(height, f->Height());
    }
    height += 2 * gap;
    TBitmap overview(width, height);
    overview.Canvas()->Brush()->SetColor(clTeal);
    overview.Canvas()->FillRect(Rect(0, 0, width, height));
    int x = gap;
    for (TForm* f : forms) {
        TBitmap shot;
        f->RenderTo(shot);
        overview.Canvas()->Draw(x, gap, &shot);
        x += f->Width() + gap;
    }
    const AnsiString file = IncludeTrailingPathDelimiter(folder) + "overview.png";
    overview.SaveToPngFile(file);
    return Format("%s (%d x %d)", AbsolutePath(file), width, height);
}

void SavePictures(TMonitor* monitor, const AnsiString& folder, TRunResult& result) {
    if (folder.empty()) return;
    if (!ForceDirectories(folder)) throw EMonitor("cannot make the folder " + folder);
    std::vector<TForm*> forms{monitor};
    result.Pictures.push_back(SavePicture(monitor, folder, "monitor.png"));
    if (TForm* log = monitor->LogWindow()) {
        result.Pictures.push_back(SavePicture(log, folder, "log.png"));
        forms.push_back(log);
    }
    result.Pictures.push_back(SaveOverview(forms, folder));
}

void PrintSummary(const TMonitorOptions& o, const TRunResult& r) {
    std::printf("%s: %s received from %s, %s logged, %s\n", o.Demo ? "Demo" : "Monitor",
                Counted(r.Datagrams, "datagram").c_str(), Counted(r.Peers, "peer").c_str(),
                Counted(r.Lines, "line").c_str(), Counted(r.Errors, "error event").c_str());
    std::printf("Log file: %s (%s saved, %d not saved)\n", AbsolutePath(r.LogFile).c_str(),
                Counted(std::max(r.Lines - r.Unsaved, 0), "line").c_str(), r.Unsaved);
    for (const AnsiString& line : LastLines(r.LogFile, r.LogStart, kSummaryLines))
        std::printf("  %s\n", line.c_str());
    for (const AnsiString& picture : r.Pictures) std::printf("Picture: %s\n", picture.c_str());
    if (!r.Metrics.empty()) std::printf("Metrics: %s\n", r.Metrics.c_str());
    if (!r.Syslog.empty()) std::printf("%s\n", r.Syslog.c_str());
    std::fflush(stdout);
}

// What the syslog forwarder did, once it has stopped: every line the log showed was either
// forwarded or dropped.
AnsiString SyslogSummary(const TMonitorOptions& o, TMonitor* monitor) {
    TDralSyslog* syslog = monitor->Syslog();
    if (!o.Syslog || !syslog) return AnsiString();
    monitor->StopSyslog();
    AnsiString line = Format("Syslog: %s forwarded to %s, %d dropped",
                             Counted(int(syslog->Forwarded()), "line"), o.SyslogUrl(),
                             int(syslog->Dropped()));
    if (!syslog->LinkError().empty()) line += " (" + syslog->LinkError() + ")";
    return line;
}

// Shows the lines the drain left pending, before the forwarder stops and the saving is noted,
// so that every line the monitor took is counted: saved or not, forwarded or dropped. Each
// shown line counts once; a step shows at most one, so the loop is bounded.
void ShowPending(TMonitor* monitor) {
    TDralLog* log = monitor->DralLog1;
    TLog* window = log ? log->getLog() : nullptr;
    if (!window) return;
    for (int left = monitor->LinesLogged() - monitor->LinesShown(); left >= 0; --left)
        if (window->Add()) return;
}

// Saves what the log still holds, so that what did not reach the file is known now. A line
// the log never showed (its window had gone) was not saved either.
void NoteSaving(TMonitor* monitor, TRunResult& result) {
    result.LogFile = monitor->LogFileName();
    result.Unsaved = std::max(monitor->LinesLogged() - monitor->LinesShown(), 0);
    TDralLog* log = monitor->DralLog1;
    if (!log || !log->getLog()) return;
    log->getLog()->Save();
    const TLogSaveState state = log->getSaveState();
    result.Unsaved += state.Unsaved;
    result.SaveError = state.Error;
}

// The demo's one scrape, at the end of its run, beside its pictures.
void SaveMetrics(TDralWebSvr* web, const TMonitorOptions& o, TRunResult& result) {
    const AnsiString file = IncludeTrailingPathDelimiter(o.OutDir) + "metrics.txt";
    AnsiString error;
    if (!SaveScrape(web, o.HttpToken, file, error)) throw EMonitor(error);
    result.Metrics = AbsolutePath(file);
}

// Listens, runs the demo or waits for a stop, saves the pictures; the form is freed on return
// (its log saves every line) and the listener threads have ended.
TRunResult RunMonitor(const TMonitorOptions& o) {
    AnsiString reason;
    for (const TEndpoint& at : o.ListenAddresses())
        if (!PortAvailable(at, reason))
            throw EMonitor("cannot listen on " + at.ToString() + ": " + reason);

    TMonitor* monitor = nullptr;
    Application->CreateForm(monitor);
    TRunResult result;
    // Before the log can have saved a line of this run.
    const AnsiString firstLogFile = monitor->LogFileName();
    const std::int64_t firstLogSize = RegularFileSize(firstLogFile);
    try {
        TStopSignals signals([](int) { Application->Terminate(); });
        monitor->Show();
        monitor->ArrangeLogWindow();
        if (o.Relay) monitor->SetRelay(o.RelayTo);
        if (o.Syslog) monitor->SetSyslog(o.SyslogTo, o.SyslogTcp);
        monitor->Listen(o.Listens.empty() ? std::vector<TEndpoint>{o.Listen} : o.Listens,
                        o.Joins);
        if (!monitor->WaitListening(kStartTimeoutMs, reason)) throw EMonitor(reason);
        TDralWebSvr* web = o.Http || o.Demo ? StartWeb(monitor, o) : nullptr;
        std::printf("Listening on %s; log folder %s\n", o.Listen.ToString().c_str(),
                    AbsolutePath(ExtractFilePath(firstLogFile)).c_str());
        if (web) std::printf("Page at %s (metrics at %smetrics)\n", web->Url().c_str(),
                             web->Url().c_str());
        std::fflush(stdout);

        if (o.Demo) {
            if (!RunDemo(monitor, o.Listen, reason)) throw EMonitor(reason);
        } else {
            Application->Run();
        }
        monitor->Drain(kDrainTimeoutMs);
        SavePictures(monitor, o.OutDir, result);
        monitor->Stop(kDrainTimeoutMs);
        ShowPending(monitor);
        // A stop signal ends the program without closing the form: its place is kept here, as
        // the log window keeps its own when it is freed.
        if (o.Window) monitor->SavePlacements();
        result.Syslog = SyslogSummary(o, monitor);
        result.Datagrams = monitor->Datagrams();
        result.Peers = monitor->Peers();
        result.Lines = monitor->LinesLogged();
        result.Errors = monitor->Errors();
        NoteSaving(monitor, result);
        if (web && o.Demo && !o.OutDir.empty()) SaveMetrics(web, o, result);
        if (web && !o.Demo) WaitForLastScrape(web, kLastScrapeMs);
        // A day change during the run starts a file that holds this run's lines only.
        result.LogStart = result.LogFile == firstLogFile ? firstLogSize : 0;
    } catch (...) {
        delete monitor;
        throw;
    }
    delete monitor;
    // Stopped listeners end on their own; the process waits for them before it ends.
    TMonitor::Pump([] { return TDralUdpListener::Running() == 0; }, kDrainTimeoutMs);
    return result;
}

// "Norvanta Monitor 1.0", from the version block the build stamped into this program.
AnsiString VersionText() {
    const AnsiString self = "/proc/self/exe";
    AnsiString name = FileVersionString(self, "ProductName");
    const AnsiString version = FileVersionString(self, "ProductVersion");
    if (name.empty()) name = "monitor";
    return version.empty() ? name + " (no version block)" : name + " " + version;
}

int Run(TMonitorOptions o) {
    Application->SetTitle("Norvanta Monitor");
    SetBuildVersion(FileVersionString("/proc/self/exe", "ProductVersion"));
    if (o.Window) {
        try {
            Application->UseDisplay("x11");
        } catch (const EDisplayError& e) {
            throw EMonitor("--window: " + e.Message());
        }
    }
    if (o.Demo && !o.ListenGiven) {
        o.Listen.Port = FreeLoopbackPort();
        CheckRelay(o);
    }
    if (!o.OutDir.empty()) CheckOutFolder(o.OutDir);
    const TRunResult result = RunMonitor(o);
    PrintSummary(o, result);
    if (result.Unsaved == 0) return 0;
    std::fprintf(stderr, "monitor: %s not saved: %s\n", Counted(result.Unsaved, "line").c_str(),
                 result.SaveError.empty() ? "the log file cannot be written"
                                          : result.SaveError.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    TMonitorOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "monitor: %s (see monitor --help)\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "monitor: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "monitor: %s\n", ExceptionMessage(std::current_exception()).c_str());
    }
    return 1;
}
