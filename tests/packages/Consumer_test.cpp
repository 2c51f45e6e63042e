// The library as an application developer gets it: installed under a prefix, found with
// find_package(Norvanta) by projects outside this tree (the README's own snippets among them),
// built with the compiler's default language level and strict warnings, and run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TRun {
    int Status = -1;
    std::string Output;
};

// Runs a shell command; its standard output and error together.
TRun Shell(const std::string& command) {
    TRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.Output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The body of the first fenced block of that language after the first mention of `after`;
// empty when there is none.
std::string FencedBlockAfter(const std::string& text, const std::string& after,
                             const std::string& language) {
    const std::size_t mention = text.find(after);
    if (mention == std::string::npos) return {};
    const std::string fence = "```" + language + "\n";
    const std::size_t open = text.find(fence, mention);
    if (open == std::string::npos) return {};
    const std::size_t body = open + fence.size();
    const std::size_t close = text.find("\n```", body - 1);
    return close == std::string::npos ? std::string() : text.substr(body, close + 1 - body);
}

const fs::path kSource = NV_SOURCE_DIR;

void SendTo(int port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(std::uint16_t(port));
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// One installed copy for every test of the suite, removed at the end unless a test failed.
class Consumer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Work = fs::temp_directory_path() / ("nv-consumer-" + std::to_string(getpid()));
        fs::remove_all(Work);
        fs::create_directories(Work);
        Install = Shell(Cmake() + " --install " + Quoted(NV_BUILD_DIR) + " --prefix " +
                        Quoted(Prefix()));
    }
    static void TearDownTestSuite() {
        if (!Failed) fs::remove_all(Work);
    }
    void SetUp() override { ASSERT_EQ(Install.Status, 0) << Install.Output; }
    void TearDown() override { Failed = Failed || HasFailure(); }

    static std::string Cmake() { return Quoted(NV_CMAKE); }
    static fs::path Prefix() { return Work / "prefix"; }

    // Configures and builds a project against the installed copy, as its README says: with
    // CMAKE_PREFIX_PATH, the compiler's default language level and this build's sanitizer.
    static TRun Build(const fs::path& project, const fs::path& build,
                      const std::string& options = "") {
        TRun step = Shell(Cmake() + " " + options + " -S " + Quoted(project) + " -B " +
                          Quoted(build) + " -G " +
                          Quoted(NV_GENERATOR) + " -DCMAKE_PREFIX_PATH=" + Quoted(Prefix()) +
                          " -DCMAKE_CXX_COMPILER=" + Quoted(NV_CXX) +
                          " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS='" NV_EXTRA_FLAGS
                          "' -DCMAKE_EXE_LINKER_FLAGS='" NV_EXTRA_FLAGS "'");
        if (step.Status != 0) return step;
        return Shell(Cmake() + " --build " + Quoted(build));
    }

    static inline fs::path Work;
    static inline TRun Install;
    static inline bool Failed = false;
};

TEST_F(Consumer, InstallsThePackagesTheHelpersAndThePublicHeadersOnly) {
    const struct {
        const char* File;
        bool Installed;
    } cases[] = {
        {"lib/libnorvanta.so", true},
        {"lib/libnorvanta.so.1", true},
        {"lib/librtl60.so.1", true},
        {"lib/earlier/libnorvanta.so.1", true},
        {"lib/.debug/libnorvanta.so.1.0.0.debug", true},
        {"lib/pkgconfig/norvanta.pc", true},
        {"bin/monitor", true},
        {"bin/.debug/monitor.debug", true},
        {"lib/libDralValWin.so", true},
        {"lib/libvcl60.so", true},
        {"lib/librtl60.so", true},
        {"lib/libindy60.so", true},
        {"lib/libDralSyslog.so", true},
        {"lib/libDralWeb.so", true},
        {"lib/earlier/libnorvanta.so", true},
        {"lib/cmake/Norvanta/NorvantaConfig.cmake", true},
        {"lib/cmake/Norvanta/NorvantaResources.cmake", true},
        {"lib/cmake/Norvanta/NorvantaVersionInfo.cmake", true},
        {"bin/norvanta_palette", true},
        {"bin/norvanta_view", true},
        {"include/norvanta/logging/Drallog.h", true},
        {"include/norvanta/platform/rtl/Packages.h", true},
        {"include/norvanta/platform/vcl/Backend.h", true},
        {"include/norvanta/packages/earlier/Drallog.h", true},
        {"include/norvanta/syslog/Syslog.h", true},
        {"include/norvanta/syslog/Syslogthread.h", false},
        {"include/norvanta/web/Websvr.h", true},
        {"include/norvanta/platform/rtl/Metrics.h", true},
        {"include/norvanta/web/Webhttp.h", false},
        {"include/norvanta/platform/vcl/X11Private.h", false},
        {"include/norvanta/platform/vcl/X11Backend.h", false},
        {"include/norvanta/platform/vcl/TextRenderer.h", false},
        {"include/norvanta/platform/vcl/HeadlessBackend.h", false},
        {"include/norvanta/packages/Units.h", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(Prefix() / c.File), c.Installed) << c.File;
}

// What a packager asks of the libraries and programs: stripped, with the debug information in a
// file of its own that the debug link names, and a soname with the major version.
TEST_F(Consumer, InstalledFilesAreStrippedWithTheirDebugInformationBeside) {
    const struct {
        const char* File;
        const char* Debug;
    } cases[] = {
        {"lib/libnorvanta.so.1.0.0", "lib/.debug/libnorvanta.so.1.0.0.debug"},
        {"lib/libvcl60.so.1.0.0", "lib/.debug/libvcl60.so.1.0.0.debug"},
        {"lib/earlier/libnorvanta.so.1.0.0", "lib/earlier/.debug/libnorvanta.so.1.0.0.debug"},
        {"bin/norvanta_view", "bin/.debug/norvanta_view.debug"},
        {"bin/monitor", "bin/.debug/monitor.debug"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TRun sections = Shell("readelf -S --wide " + Quoted(Prefix() / c.File));
        ASSERT_EQ(sections.Status, 0) << sections.Output;
        EXPECT_EQ(sections.Output.find(".debug_info"), std::string::npos) << "not stripped";
        EXPECT_NE(sections.Output.find(".gnu_debuglink"), std::string::npos);
        const TRun debug = Shell("readelf -S --wide " + Quoted(Prefix() / c.Debug));
        EXPECT_NE(debug.Output.find(".debug_info"), std::string::npos) << debug.Output;
    }
    const TRun dynamic = Shell("readelf -d " + Quoted(Prefix() / "lib/libnorvanta.so.1"));
    EXPECT_NE(dynamic.Output.find("Library soname: [libnorvanta.so.1]"), std::string::npos)
        << dynamic.Output;
}

// pkg-config, for a build without CMake: the station builds from its flags alone and runs.
TEST_F(Consumer, PkgConfigBuildsTheStation) {
    const std::string env = "PKG_CONFIG_PATH=" + Quoted(Prefix() / "lib/pkgconfig") + " ";
    const TRun flags = Shell(env + "pkg-config --cflags --libs norvanta");
    ASSERT_EQ(flags.Status, 0) << flags.Output;
    EXPECT_NE(flags.Output.find("-lnorvanta"), std::string::npos) << flags.Output;
    const fs::path program = Work / "pkgconfig-station";
    const TRun build = Shell(Quoted(NV_CXX) + " " NV_EXTRA_FLAGS " -Wall -Wextra -Werror -o " +
                             Quoted(program) + " " + Quoted(kSource / "apps/station/main.cpp") +
                             " $(" + env + "pkg-config --cflags --libs norvanta)");
    ASSERT_EQ(build.Status, 0) << build.Output;
    // Linked with the installed copy's path: it finds its packages without LD_LIBRARY_PATH.
    const TRun libraries = Shell("LD_LIBRARY_PATH= ldd " + Quoted(program));
    const std::string found = "libnorvanta.so.1 => ";
    const std::size_t at = libraries.Output.find(found);
    ASSERT_NE(at, std::string::npos) << libraries.Output;
    const std::size_t from = at + found.size();
    const fs::path loaded = libraries.Output.substr(from, libraries.Output.find(' ', from) - from);
    EXPECT_EQ(fs::weakly_canonical(loaded), fs::canonical(Prefix() / "lib/libnorvanta.so.1"))
        << libraries.Output;
    EXPECT_EQ(libraries.Output.find("not found"), std::string::npos) << libraries.Output;
}

// examples/consumer uses the components, embeds its form file and stamps its version block
// with the installed helpers.
TEST_F(Consumer, ExampleBuildsAndRunsAgainstTheInstalledCopy) {
    const fs::path build = Work / "consumer", logs = Work / "logs";
    fs::create_directories(logs);
    TRun step = Build(kSource / "examples/consumer", build);
    ASSERT_EQ(step.Status, 0) << step.Output;

    step = Shell(Quoted(build / "consumer") + " " + Quoted(logs));
    EXPECT_EQ(step.Status, 0) << step.Output;
    const std::string expected[] = {
        "TLed from: " + (Prefix() / "lib/libnorvanta.so").string(),
        "OnEvent: Event\\r\\n",
        " \\r\\nconsumer started\\r\\n",
        "LED lit: 1, picture",
        "Form: Probe, Led1 colour 2",
        "Version: 2.5",
    };
    for (const std::string& text : expected)
        EXPECT_NE(step.Output.find(text), std::string::npos) << text << " in:\n" << step.Output;

    // The palette tool as installed finds the installed packages beside it.
    step = Shell(Quoted(Prefix() / "bin/norvanta_palette"));
    EXPECT_EQ(step.Status, 0) << step.Output;
    EXPECT_NE(step.Output.find("TValWin"), std::string::npos) << step.Output;
}

// The README's CMake snippet around the station it shows, which is apps/station/main.cpp, built
// with strict warnings for the application's own code; beside it every installed header, taken
// as an application's own (not as system headers), so that no header warns or misses another.
TEST_F(Consumer, ReadmeSnippetAndEveryPublicHeaderBuildWithStrictWarnings) {
    const std::string readme = ReadText(kSource / "README.md");
    const std::string cmakeBlock = FencedBlockAfter(readme, "## Using the components", "cmake");
    ASSERT_NE(cmakeBlock.find("add_executable(app main.cpp)"), std::string::npos) << cmakeBlock;
    ASSERT_EQ(cmakeBlock.rfind("cmake_minimum_required(", 0), 0u) << "a whole CMakeLists.txt";
    const std::string station = FencedBlockAfter(readme, "`apps/station/main.cpp`", "cpp");
    ASSERT_EQ(station, ReadText(kSource / "apps/station/main.cpp"))
        << "the README shows apps/station/main.cpp as it is";

    std::string headers, earlierHeaders;
    const fs::path include = Prefix() / "include/norvanta";
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        if (entry.path().extension() != ".h") continue;
        const std::string line =
            "#include \"" + fs::relative(entry.path(), include).string() + "\"\n";
        // The earlier edition's classes share their names with the current edition's.
        (line.find("packages/earlier/") != std::string::npos ? earlierHeaders : headers) += line;
    }
    const fs::path project = Work / "readme";
    WriteText(project / "main.cpp", station);
    WriteText(project / "headers.cpp", headers);
    WriteText(project / "earlier_headers.cpp", earlierHeaders);
    WriteText(project / "CMakeLists.txt",
              cmakeBlock +
                  "target_compile_options(app PRIVATE -Wall -Wextra -Wshadow -Werror)\n"
                  "add_library(headers OBJECT headers.cpp earlier_headers.cpp)\n"
                  "target_link_libraries(headers PRIVATE Norvanta::norvanta "
                  "Norvanta::norvanta_earlier)\n"
                  "set_target_properties(headers PROPERTIES NO_SYSTEM_FROM_IMPORTED ON)\n"
                  "target_compile_options(headers PRIVATE -Wall -Wextra -Wshadow -Werror)\n");
    // As a careful user configures: every developer warning an error, none at all expected.
    const TRun step = Build(project, Work / "readme-build", "--warn-uninitialized -Werror=dev");
    EXPECT_EQ(step.Status, 0) << step.Output;
    EXPECT_EQ(step.Output.find("Warning"), std::string::npos) << step.Output;
    EXPECT_TRUE(fs::exists(Work / "readme-build/app"));
}

// The README's first form file: its files are the ones shown, the application builds from the
// installed copy, the installed previewer renders its form headless, and it runs: it logs
// what it receives, turns its compass and ends on "quit".
TEST_F(Consumer, FirstFormFileBuildsPreviewsAndRuns) {
    const std::string readme = ReadText(kSource / "README.md");
    for (const char* file : {"Station.dfm", "Station.h", "Station.cpp", "main.cpp",
                             "CMakeLists.txt"}) {
        const std::string path = std::string("examples/firstform/") + file;
        const std::string fence = fs::path(file).extension() == ".dfm" ? ""
                                  : fs::path(file).extension() == ".txt" ? "cmake"
                                                                          : "cpp";
        EXPECT_EQ(FencedBlockAfter(readme, "`" + path + "`", fence), ReadText(kSource / path))
            << "the README shows " << path << " as it is";
    }
    const fs::path build = Work / "firstform";
    TRun step = Build(kSource / "examples/firstform", build);
    ASSERT_EQ(step.Status, 0) << step.Output;

    const fs::path preview = Work / "preview.png";
    step = Shell(Quoted(Prefix() / "bin/norvanta_view") + " " +
                 Quoted(kSource / "examples/firstform/Station.dfm") + " --png " + Quoted(preview) +
                 " --verbose");
    EXPECT_EQ(step.Status, 0) << step.Output;
    EXPECT_NE(step.Output.find("handler UdpRead (Udp1.OnUDPRead)"), std::string::npos)
        << step.Output;
    EXPECT_TRUE(fs::exists(preview)) << step.Output;

    // Port 0: the station says which port the system gave it once it listens.
    const std::string command =
        "cd " + Quoted(build) + " && DISPLAY= timeout 60 ./station 0 --png station.png 2>&1";
    FILE* station = popen(command.c_str(), "r");
    ASSERT_NE(station, nullptr);
    char line[256] = "";
    const std::string listening = std::fgets(line, sizeof line, station) ? line : "";
    const std::string prefix = "Listening on 127.0.0.1:";
    EXPECT_EQ(listening.rfind(prefix, 0), 0u) << listening;
    const int port = std::atoi(listening.c_str() + std::min(listening.size(), prefix.size()));
    if (port > 0)
        for (const char* text : {"hello", "heading 90", "quit"}) SendTo(port, text);
    std::string rest;
    while (std::fgets(line, sizeof line, station)) rest += line;
    const int status = pclose(station);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rest;
    EXPECT_TRUE(fs::exists(build / "station.png"));

    std::string logged;
    if (fs::exists(build / "log"))
        for (const auto& entry : fs::recursive_directory_iterator(build / "log"))
            if (entry.path().extension() == ".Log") logged += ReadText(entry.path());
    for (const char* text : {"127.0.0.1: hello", "127.0.0.1: heading 90", "127.0.0.1: quit"})
        EXPECT_NE(logged.find(text), std::string::npos) << text << " in:\n" << logged;
}

} // namespace
