// What the end-to-end programs share: a result of one timed run, the best of several rounds,
// and the report in Google Benchmark's JSON shape, so that run-benchmarks reads these programs
// like every other benchmark.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TResult {
    explicit TResult(std::string name) : Name(std::move(name)) {}
    std::string Name;
    double Seconds = 0;
    long Items = 0;
    std::string Error; // empty when the run was sound
    std::map<std::string, double> Counters;
};

// The fastest sound round; a failed round is kept in its place, so that it is never hidden.
inline void KeepBest(std::optional<TResult>& best, const TResult& round, const char* program) {
    if (!round.Error.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program, round.Name.c_str(), round.Error.c_str());
        if (!best || best->Error.empty()) best = round;
        return;
    }
    if (!best || (best->Error.empty() && round.Seconds < best->Seconds)) best = round;
}

// --rounds=N from the command line (at least 1); other arguments are left alone.
inline int Rounds(int argc, char** argv, int fallback) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) return std::max(1, std::atoi(argv[i] + 9));
    return fallback;
}

inline std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
}

inline void PrintJson(const char* program, const std::vector<TResult>& results) {
    std::printf("{\n  \"context\": {\"executable\": \"%s\", \"num_cpus\": %ld},\n", program,
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  \"benchmarks\": [\n");
    for (size_t i = 0; i < results.size(); ++i) {
        const TResult& r = results[i];
        std::printf("    {\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", "
                    "\"iterations\": 1, \"real_time\": %.3f, \"cpu_time\": %.3f, "
                    "\"time_unit\": \"ms\", \"items_per_second\": %.1f",
                    r.Name.c_str(), r.Name.c_str(), r.Seconds * 1e3, r.Seconds * 1e3,
                    r.Seconds > 0 ? double(r.Items) / r.Seconds : 0.0);
        for (const auto& [name, value] : r.Counters)
            std::printf(", \"%s\": %.1f", name.c_str(), value);
        if (!r.Error.empty())
            std::printf(", \"error_occurred\": true, \"error_message\": \"%s\"",
                        Escaped(r.Error).c_str());
        std::printf("}%s\n", i + 1 < results.size() ? "," : "");
    }
    std::printf("  ]\n}\n");
}

// Exit status of a program: 1 when any result failed.
inline int ExitStatus(const std::vector<TResult>& results) {
    for (const auto& r : results)
        if (!r.Error.empty()) return 1;
    return 0;
}

} // namespace e2e
