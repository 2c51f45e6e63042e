// The library as an application developer gets it: installed under a prefix, found with
// find_package(Norvanta) by a project outside this tree, built and run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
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

TEST(Consumer, BuildsAndRunsAgainstAnInstalledCopy) {
    const fs::path work = fs::temp_directory_path() / ("nv-consumer-" + std::to_string(getpid()));
    fs::remove_all(work);
    const fs::path prefix = work / "prefix", build = work / "build", logs = work / "logs";
    fs::create_directories(logs);
    const std::string cmake = Quoted(NV_CMAKE);

    TRun step = Shell(cmake + " --install " + Quoted(NV_BUILD_DIR) + " --prefix " + Quoted(prefix));
    ASSERT_EQ(step.Status, 0) << step.Output;
    for (const char* file : {"lib/libnorvanta.so", "lib/libDralValWin.so", "lib/libvcl60.so",
                             "lib/librtl60.so", "lib/libindy60.so", "lib/earlier/libnorvanta.so",
                             "lib/cmake/Norvanta/NorvantaConfig.cmake", "bin/norvanta_palette",
                             "include/norvanta/logging/Drallog.h",
                             "include/norvanta/platform/rtl/Packages.h"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    step = Shell(cmake + " -S " + Quoted(fs::path(NV_SOURCE_DIR) / "examples/consumer") + " -B " +
               Quoted(build) + " -G " + Quoted(NV_GENERATOR) + " -DCMAKE_PREFIX_PATH=" +
               Quoted(prefix) + " -DCMAKE_CXX_COMPILER=" + Quoted(NV_CXX) +
               " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS='" NV_EXTRA_FLAGS
               "' -DCMAKE_EXE_LINKER_FLAGS='" NV_EXTRA_FLAGS "'");
    ASSERT_EQ(step.Status, 0) << step.Output;
    step = Shell(cmake + " --build " + Quoted(build));
    ASSERT_EQ(step.Status, 0) << step.Output;

    step = Shell(Quoted(build / "consumer") + " " + Quoted(logs));
    EXPECT_EQ(step.Status, 0) << step.Output;
    EXPECT_NE(step.Output.find("TLed from: " + (prefix / "lib/libnorvanta.so").string()),
              std::string::npos)
        << "the installed package, not the build tree's:\n" << step.Output;
    EXPECT_NE(step.Output.find("OnEvent: Event\\r\\n"), std::string::npos) << step.Output;
    EXPECT_NE(step.Output.find(" \\r\\nconsumer started\\r\\n"), std::string::npos) << step.Output;
    EXPECT_NE(step.Output.find("LED lit: 1, picture"), std::string::npos) << step.Output;

    // The palette tool as installed finds the installed packages beside it.
    step = Shell(Quoted(prefix / "bin/norvanta_palette"));
    EXPECT_EQ(step.Status, 0) << step.Output;
    EXPECT_NE(step.Output.find("TValWin"), std::string::npos) << step.Output;
    if (!HasFailure()) fs::remove_all(work);
}

} // namespace
