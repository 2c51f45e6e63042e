// The process's metrics: counters and gauges with labels, grouped in families that carry their
// help text and type, registered by their owners and rendered in the Prometheus text format.
// Owners keep a handle per series; the series leaves the registry with its handle. A value is
// an atomic that its owner bumps without a lock, so that a scrape reads every value on its own
// thread and never waits for the main thread, nor the main thread for a scrape.
// Threads: everything may be called from any thread. The registry's lock is held only while
// series come and go and while a scrape copies the list; no other lock is taken under it, and
// no value function is called under it.
#pragma once

#include "platform/rtl/System.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

enum TMetricType { mtCounter, mtGauge };

using TMetricLabels = std::vector<std::pair<AnsiString, AnsiString>>;

// One series' value: counters count whole events, gauges hold any number.
struct TMetricCell {
    std::atomic<std::uint64_t> Count{0};
    std::atomic<double> Value{0};
    // Read at a scrape instead of Value when set; it must be cheap and thread safe, and own
    // what it reads (it may be called once more after its handle is gone).
    std::function<double()> Read;
};

class TMetricRegistry;

// A family as Counter and Gauge name it, for registering one series of each of several.
struct TMetricFamily {
    AnsiString Name;
    AnsiString Help;
    TMetricType Type = mtCounter;
};

// A registered series. Moving it keeps the series; destroying or Reset removes it.
class TMetric {
public:
    TMetric() = default;
    TMetric(TMetric&& other) noexcept;
    TMetric& operator=(TMetric&& other) noexcept;
    TMetric(const TMetric&) = delete;
    TMetric& operator=(const TMetric&) = delete;
    ~TMetric();

    explicit operator bool() const { return pCell != nullptr; }
    void Inc(std::uint64_t by = 1) {
        if (pCell) pCell->Count.fetch_add(by, std::memory_order_relaxed);
    }
    void Set(double value) {
        if (pCell) pCell->Value.store(value, std::memory_order_relaxed);
    }
    std::uint64_t Count() const { return pCell ? pCell->Count.load() : 0; }
    double Value() const { return pCell ? pCell->Value.load() : 0; }
    // The same series under other labels, its value kept.
    void Relabel(const TMetricLabels& labels);
    void Reset();

private:
    friend class TMetricRegistry;
    TMetricRegistry* pRegistry = nullptr;
    std::shared_ptr<TMetricCell> pCell;
};

class TMetricRegistry {
public:
    TMetricRegistry();
    ~TMetricRegistry();
    TMetricRegistry(const TMetricRegistry&) = delete;
    TMetricRegistry& operator=(const TMetricRegistry&) = delete;

    // A series of the family; the family is made with the first series that names it. Raises
    // EConvertError for a name or label that Prometheus does not accept, or a family named
    // again with another type.
    TMetric Counter(const AnsiString& name, const AnsiString& help,
                    const TMetricLabels& labels = {});
    TMetric Gauge(const AnsiString& name, const AnsiString& help, const TMetricLabels& labels = {});
    // One series of each family, all with the same labels, into `series` (one a family, in
    // their order): what Counter and Gauge give one at a time, for an owner of several series,
    // with the labels checked once and the lock taken once. Raises as they do, and then
    // registers none and leaves `series` as it was.
    void Register(std::span<const TMetricFamily> families, const TMetricLabels& labels,
                  std::span<TMetric> series);
    // A series whose value is read at each scrape.
    TMetric CounterFunc(const AnsiString& name, const AnsiString& help, const TMetricLabels& labels,
                        std::function<double()> read);
    TMetric GaugeFunc(const AnsiString& name, const AnsiString& help, const TMetricLabels& labels,
                      std::function<double()> read);

    // The text exposition format 0.0.4: every family with # HELP and # TYPE, families by name,
    // series in the order they came. Families without series are left out.
    AnsiString Render() const;
    int FamilyCount() const;

    static bool ValidName(const AnsiString& name);
    static bool ValidLabel(const AnsiString& name);

private:
    friend class TMetric;
    struct TImpl;
    TMetric Add(const AnsiString& name, const AnsiString& help, TMetricType type,
                const TMetricLabels& labels, std::function<double()> read);
    TMetric Handle(std::shared_ptr<TMetricCell> cell);
    void Remove(const TMetricCell* cell);
    void Relabel(const TMetricCell* cell, const TMetricLabels& labels);
    std::unique_ptr<TImpl> pImpl;
};

// The process's registry; the process metrics (start time, build, main-loop stalls) are in it
// from the first use on.
TMetricRegistry& Metrics();

// The longest pass of the main loop over the last minute, in seconds: what a scrape reports
// as the main loop's stall. TStallWatch times one pass.
class TStallMeter {
public:
    void Note(std::chrono::steady_clock::duration pass);
    double LongestLastMinute() const;

private:
    // One slot a second over the last minute; a slot holds its second and its longest pass.
    static constexpr int kSlots = 60;
    std::atomic<std::int64_t> aSecond[kSlots] = {};
    std::atomic<std::int64_t> aLongestNs[kSlots] = {};
};

TStallMeter& MainLoopStalls();

class TStallWatch {
public:
    TStallWatch() : tStart(std::chrono::steady_clock::now()) {}
    ~TStallWatch() { MainLoopStalls().Note(std::chrono::steady_clock::now() - tStart); }
    TStallWatch(const TStallWatch&) = delete;
    TStallWatch& operator=(const TStallWatch&) = delete;

private:
    std::chrono::steady_clock::time_point tStart;
};

// The version the process metrics report: the library's until an application sets its own.
void SetBuildVersion(const AnsiString& version);
