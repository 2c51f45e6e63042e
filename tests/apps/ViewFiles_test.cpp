// What the previewer reads as a form file: only a regular file of bounded size, refused at
// once with the system's word for anything else (a FIFO is never waited on, a device never
// read). In a window it follows the file through all of that: a FIFO put in its place shows
// as an error and the file put back is read again, and so is a file whose folder was removed
// and made again.
#include "tests/apps/ViewSupport.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using namespace monitortest;
using namespace viewtest;
namespace fs = std::filesystem;

namespace {

const int kExitMs = 10000;
const int kWindowMs = 20000;
const long long kMaxFormFile = 16 << 20;

std::string Probe(const std::string& caption) {
    return "object Probe: TProbe\n  Caption = '" + caption + "'\n  ClientWidth = 200\n"
           "  ClientHeight = 90\nend\n";
}

using TMake = std::function<void(const std::string& path)>;

TMake Text(const std::string& text) {
    return [text](const std::string& path) { std::ofstream(path) << text; };
}
TMake Link(const std::string& target) {
    return [target](const std::string& path) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    };
}
TMake Sized(long long size) {
    return [size](const std::string& path) {
        std::ofstream(path).close();
        ASSERT_EQ(truncate(path.c_str(), size), 0);
    };
}
void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
void Folder(const std::string& path) { ASSERT_TRUE(fs::create_directory(path)); }
void Socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
}

} // namespace

TEST(ViewFiles, OnlyARegularFileOfBoundedSizeIsReadAndAnythingElseIsRefusedAtOnce) {
    TTempFolder dir;
    const std::string valid = Probe("Kinds");
    struct Case {
        const char* name;
        TMake make;
        // Empty: read and shown; else the reason in the one line on standard error.
        std::string error;
    };
    const Case cases[] = {
        {"regular.dfm", Text(valid), ""},
        {"link.dfm", Link("regular.dfm"), ""},
        {"fifo.dfm", Fifo, "Not a regular file"},
        {"zero.dfm", Link("/dev/zero"), "Not a regular file"},
        {"socket.dfm", Socket, "Not a regular file"},
        {"dangling.dfm", Link("gone.dfm"), "No such file or directory"},
        {"missing.dfm", [](const std::string&) {}, "No such file or directory"},
        {"folder.dfm", Folder, "Is a directory"},
        {"large.dfm", Sized(kMaxFormFile + 1), "File too large (a form file is at most 16 MB)"},
        {"empty.dfm", Text(""), "Error reading empty.dfm, line 1"},
        // At the limit the file is read, and the reader finds no form in it.
        {"limit.dfm", Sized(kMaxFormFile), "Error reading limit.dfm, line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string form = dir.Path() + "/" + c.name, png = form + ".png";
        c.make(form);
        TMonitorProcess view = RunView({form, "--png", png}, dir.Path());
        view.LimitMemory(1ull << 30);
        if (!view.WaitExit(kExitMs)) {
            ADD_FAILURE() << "still reading after " << kExitMs << " ms";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(view.WaitStatus()));
        const std::vector<std::string> err = Lines(view.Err());
        if (c.error.empty()) {
            EXPECT_EQ(WEXITSTATUS(view.WaitStatus()), 0) << view.Err();
            EXPECT_TRUE(fs::exists(png));
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(view.WaitStatus()), 1);
        ASSERT_EQ(err.size(), 1u) << view.Err();
        const bool readError = c.error.rfind("Error reading", 0) == 0;
        const std::string expected =
            "norvanta_view: " +
            (readError ? c.error : "Cannot open file \"" + form + "\": " + c.error);
        EXPECT_EQ(err[0].substr(0, expected.size()), expected);
        EXPECT_FALSE(fs::exists(png)) << "no picture of a form that was not read";
    }
}

TEST(ViewFiles, TheWindowFollowsTheFileThroughAFifoAndItsFolderRemovedAndMadeAgain) {
    testsupport::TXvfb server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir;
    const std::string folder = dir.Path() + "/forms", form = folder + "/Probe.dfm";
    fs::create_directory(folder);
    SaveForm(form, Probe("Probe one"));
    TMonitorProcess view = RunView({form, "--window"}, dir.Path(), {{"DISPLAY", server.Name()}});
    TObserver observer(server.Name());
    ASSERT_TRUE(observer.Open());
    const std::string errorLine = "Showing the read error of Probe.dfm";
    ASSERT_TRUE(view.WaitForLine("Showing Probe.dfm as 'Probe one'", kWindowMs)) << view.Err();

    // A FIFO renamed over the file: refused at once, the window stays alive.
    ASSERT_EQ(mkfifo((form + ".fifo").c_str(), 0644), 0);
    ASSERT_EQ(std::rename((form + ".fifo").c_str(), form.c_str()), 0);
    ASSERT_TRUE(view.WaitForLine(errorLine, kWindowMs)) << view.Err();
    EXPECT_NE(view.Err().find("\"" + form + "\": Not a regular file"), std::string::npos)
        << view.Err();
    EXPECT_TRUE(observer.Named("Probe.dfm: read error", true, kWindowMs));
    SaveForm(form, Probe("Probe two"));
    ASSERT_TRUE(view.WaitForLine("Showing Probe.dfm as 'Probe two'", kWindowMs)) << view.Err();
    EXPECT_TRUE(observer.Named("Probe two", true, kWindowMs));

    // The folder removed: the file went with it, which the window says.
    fs::remove_all(folder);
    ASSERT_TRUE(view.WaitForLine(errorLine, kWindowMs, 2)) << view.Out() << view.Err();
    EXPECT_NE(view.Err().find("\"" + form + "\": No such file or directory"), std::string::npos)
        << view.Err();
    // Made again, with the file in it: read as soon as it is there.
    fs::create_directory(folder);
    SaveForm(form, Probe("Probe three"));
    ASSERT_TRUE(view.WaitForLine("Showing Probe.dfm as 'Probe three'", kWindowMs))
        << view.Out() << view.Err();
    EXPECT_TRUE(observer.Named("Probe three", true, kWindowMs));

    view.Signal(SIGTERM);
    ASSERT_TRUE(view.WaitExit(kExitMs));
}
