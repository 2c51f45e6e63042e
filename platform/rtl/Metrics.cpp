// The metrics registry: families and series under one lock, values in atomics shared with their
// handles, the text exposition rendered from a copy of the series list.
#include "platform/rtl/Metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// Letters and the underscore may stand anywhere, digits anywhere but first, and a colon only where
// colon is true. So "a:b" passes as a metric name but fails as a label name, and "9x" fails at its
// first character.
bool NameChar(char c, bool first, bool colon) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
    if (c == ':') return colon;
    return !first && c >= '0' && c <= '9';
}

// An empty name fails. Otherwise each character is checked knowing whether it comes first, so one
// bad character anywhere rejects the whole name.
bool CheckName(const AnsiString& name, bool colon) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!NameChar(name[i], i == 0, colon)) return false;
    return true;
}

// Help text: backslash and line feed escaped; label values: the double quote too.
void AppendEscaped(AnsiString& out, const AnsiString& text, bool quote) {
    // With quote false, a help text "a\nb" comes out as a, backslash, n, b, and any double quote
    // in it stays as it is. Only label values, rendered with quote true, escape the quote.
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quote)
            out += "\\\"";
        else
            out += c;
    }
}

// Renders the labels in the order given, for example {{"version","1.2"}} becomes {version="1.2"}.
// No labels give an empty text, so the series line is just the name, a space and the value. It
// throws on the first bad label name, and its callers run it before taking the lock, so nothing is
// registered then.
AnsiString LabelText(const TMetricLabels& labels) {
    if (labels.empty()) return AnsiString();
    AnsiString text = "{";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!TMetricRegistry::ValidLabel(labels[i].first))
            throw EConvertError("\"" + labels[i].first + "\" is no metric label name");
        if (i) text += ',';
        text += labels[i].first + "=\"";
        AppendEscaped(text, labels[i].second, true);
        text += '"';
    }
    return text + "}";
}

// NaN and the infinities take the spellings the text format reads. A finite value goes through
// to_chars in its shortest form that reads back to the same double, which fits in the 32-byte
// buffer.
void AppendNumber(AnsiString& out, double value) {
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value > 0 ? "+Inf" : "-Inf";
    else {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out.append(buffer, end);
    }
}

// 24 bytes hold the 20 digits of the largest 64-bit count.
void AppendCount(AnsiString& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

} // namespace

struct TMetricRegistry::TImpl {
    struct TSeries {
        AnsiString Labels;
        std::shared_ptr<TMetricCell> Cell;
        bool Counted; // a counter without a read function: its Count is the value
    };
    struct TFamily {
        AnsiString Help;
        TMetricType Type = mtCounter;
        // The series are held as shared pointers to const. A scrape's copy of the family keeps
        // each one alive and unchanged, and Relabel swaps in a new series rather than editing one.
        std::vector<std::shared_ptr<const TSeries>> Series;
    };
    mutable std::mutex Lock;
    // A family is never erased, only emptied: a series keeps a pointer to its own.
    std::map<AnsiString, TFamily> Families;
    // Maps a handle's cell to its family, so Remove and Relabel find the series without scanning
    // every family. The pointers stay valid because std::map nodes do not move and no family is
    // erased.
    std::unordered_map<const TMetricCell*, TFamily*> FamilyOf;

    static std::shared_ptr<TSeries> NewSeries(const AnsiString& labels, TMetricType type,
                                              std::function<double()> read);
    // Under the lock: the family a series joins. Its name is checked when it is new, its type
    // against the series it has.
    TFamily& FamilyFor(const AnsiString& name, const AnsiString& help, TMetricType type);
    void Join(TFamily& family, const std::shared_ptr<TSeries>& series);
};

// Counted is true only for a counter without a read function. A Gauge is rendered from Value, and
// a CounterFunc or GaugeFunc from Read.
std::shared_ptr<TMetricRegistry::TImpl::TSeries>
TMetricRegistry::TImpl::NewSeries(const AnsiString& labels, TMetricType type,
                                  std::function<double()> read) {
    auto series = std::make_shared<TSeries>();
    series->Labels = labels;
    series->Cell = std::make_shared<TMetricCell>();
    series->Counted = type == mtCounter && !read;
    series->Cell->Read = std::move(read);
    return series;
}

TMetricRegistry::TImpl::TFamily&
TMetricRegistry::TImpl::FamilyFor(const AnsiString& name, const AnsiString& help,
                                  TMetricType type) {
    // The name is validated only when the family is new; a known name skips the check.
    auto it = Families.find(name);
    if (it == Families.end()) {
        if (!ValidName(name)) throw EConvertError("\"" + name + "\" is no metric name");
        it = Families.try_emplace(name).first;
    }
    TFamily& family = it->second;
    // A family with no series, whether new or emptied by Remove, takes the help and type of this
    // registration, so a name may return with another type once all its series are gone. Otherwise
    // the first help text stays, and another type throws.
    if (family.Series.empty()) {
        family.Help = help;
        family.Type = type;
    } else if (family.Type != type) {
        throw EConvertError("The metric " + name + " is a " +
                            (family.Type == mtCounter ? "counter" : "gauge") + " already");
    }
    return family;
}

void TMetricRegistry::TImpl::Join(TFamily& family, const std::shared_ptr<TSeries>& series) {
    family.Series.push_back(series);
    FamilyOf[series->Cell.get()] = &family;
}

// Clearing the other's registry makes its destructor's Reset remove nothing.
TMetric::TMetric(TMetric&& other) noexcept
    : pRegistry(std::exchange(other.pRegistry, nullptr)), pCell(std::move(other.pCell)) {}

// Any series this handle held is removed first. The self-move check keeps a handle from removing
// its own series.
TMetric& TMetric::operator=(TMetric&& other) noexcept {
    if (this != &other) {
        Reset();
        pRegistry = std::exchange(other.pRegistry, nullptr);
        pCell = std::move(other.pCell);
    }
    return *this;
}

TMetric::~TMetric() {
    Reset();
}

// A default-made or moved-from handle removes nothing. A second Reset finds no registry and does
// nothing.
void TMetric::Reset() {
    if (pRegistry && pCell) pRegistry->Remove(pCell.get());
    pRegistry = nullptr;
    pCell.reset();
}

void TMetric::Relabel(const TMetricLabels& labels) {
    if (pRegistry && pCell) pRegistry->Relabel(pCell.get(), labels);
}

TMetricRegistry::TMetricRegistry() : pImpl(std::make_unique<TImpl>()) {}
TMetricRegistry::~TMetricRegistry() = default;

bool TMetricRegistry::ValidName(const AnsiString& name) {
    return CheckName(name, true);
}

bool TMetricRegistry::ValidLabel(const AnsiString& name) {
    // rfind at position 0 is a prefix test, so "__name" fails, as does any name with a colon.
    return CheckName(name, false) && name.rfind("__", 0) != 0;
}

TMetric TMetricRegistry::Counter(const AnsiString& name, const AnsiString& help,
                                 const TMetricLabels& labels) {
    return Add(name, help, mtCounter, labels, nullptr);
}

TMetric TMetricRegistry::Gauge(const AnsiString& name, const AnsiString& help,
                               const TMetricLabels& labels) {
    return Add(name, help, mtGauge, labels, nullptr);
}

TMetric TMetricRegistry::CounterFunc(const AnsiString& name, const AnsiString& help,
                                     const TMetricLabels& labels, std::function<double()> read) {
    return Add(name, help, mtCounter, labels, std::move(read));
}

TMetric TMetricRegistry::GaugeFunc(const AnsiString& name, const AnsiString& help,
                                   const TMetricLabels& labels, std::function<double()> read) {
    return Add(name, help, mtGauge, labels, std::move(read));
}

// The labels are checked and the series built before the lock is taken. A bad label therefore
// throws with the registry untouched, and FamilyFor may still throw under the lock before anything
// joins.
TMetric TMetricRegistry::Add(const AnsiString& name, const AnsiString& help, TMetricType type,
                             const TMetricLabels& labels, std::function<double()> read) {
    const auto series = TImpl::NewSeries(LabelText(labels), type, std::move(read));
    {
        std::lock_guard lock(pImpl->Lock);
        pImpl->Join(pImpl->FamilyFor(name, help, type), series);
    }
    // The handle is made outside the lock.
    return Handle(series->Cell);
}

void TMetricRegistry::Register(std::span<const TMetricFamily> families,
                               const TMetricLabels& labels, std::span<TMetric> series) {
    if (series.size() != families.size())
        throw EConvertError("A series is registered for each family");
    const AnsiString text = LabelText(labels);
    std::vector<std::shared_ptr<TImpl::TSeries>> made;
    made.reserve(families.size());
    for (const TMetricFamily& f : families) made.push_back(TImpl::NewSeries(text, f.Type, nullptr));
    {
        std::lock_guard lock(pImpl->Lock);
        // Every family is found (or made empty, which a scrape leaves out) before any joins.
        std::vector<TImpl::TFamily*> joined;
        joined.reserve(families.size());
        // Every family is looked up before any series joins. If, say, the third family throws, the
        // first two may have been made as empty families, which Render and FamilyCount leave out,
        // and no series has joined.
        for (const TMetricFamily& f : families)
            joined.push_back(&pImpl->FamilyFor(f.Name, f.Help, f.Type));
        for (std::size_t i = 0; i < made.size(); ++i) pImpl->Join(*joined[i], made[i]);
    }
    // Handles replaced here leave the registry after its lock is free again.
    for (std::size_t i = 0; i < made.size(); ++i) series[i] = Handle(made[i]->Cell);
}

// Only the registry sets these members, through its friendship with TMetric.
TMetric TMetricRegistry::Handle(std::shared_ptr<TMetricCell> cell) {
    TMetric metric;
    metric.pRegistry = this;
    metric.pCell = std::move(cell);
    return metric;
}

// An unknown cell, for example one already removed, returns at once. The family stays in the map
// even when its last series leaves.
void TMetricRegistry::Remove(const TMetricCell* cell) {
    std::lock_guard lock(pImpl->Lock);
    const auto of = pImpl->FamilyOf.find(cell);
    if (of == pImpl->FamilyOf.end()) return;
    auto& series = of->second->Series;
    series.erase(std::remove_if(series.begin(), series.end(),
                                [cell](const auto& s) { return s->Cell.get() == cell; }),
                 series.end());
    pImpl->FamilyOf.erase(of);
}

// A copy of the series replaces the shared one instead of its labels being edited, because a
// scrape may be reading the old one outside the lock. The copy shares the cell, so the value is
// kept. A bad label throws before the lock and leaves the old labels.
void TMetricRegistry::Relabel(const TMetricCell* cell, const TMetricLabels& labels) {
    const AnsiString text = LabelText(labels);
    std::lock_guard lock(pImpl->Lock);
    const auto of = pImpl->FamilyOf.find(cell);
    if (of == pImpl->FamilyOf.end()) return;
    for (auto& s : of->second->Series) {
        if (s->Cell.get() != cell) continue;
        auto relabelled = std::make_shared<TImpl::TSeries>(*s);
        relabelled->Labels = text;
        s = relabelled;
    }
}

// Counts only families with series, matching what Render prints.
int TMetricRegistry::FamilyCount() const {
    std::lock_guard lock(pImpl->Lock);
    return int(std::count_if(pImpl->Families.begin(), pImpl->Families.end(),
                             [](const auto& f) { return !f.second.Series.empty(); }));
}

// Under the lock only the families with series are copied. Copying a family copies its shared
// pointers, which keep the series alive, and the name pointer stays valid because map keys never
// go. The read functions run after the lock is released.
AnsiString TMetricRegistry::Render() const {
    struct TCopy {
        const AnsiString* Name;
        TImpl::TFamily Family;
    };
    std::vector<TCopy> copy;
    {
        std::lock_guard lock(pImpl->Lock);
        copy.reserve(pImpl->Families.size());
        // Names and help texts stay: a family is never erased, only emptied.
        for (const auto& [name, family] : pImpl->Families)
            if (!family.Series.empty()) copy.push_back({&name, family});
    }
    AnsiString out;
    // 160 bytes a family is only a starting reserve; the text grows past it as needed.
    out.reserve(copy.size() * 160);
    for (const TCopy& c : copy) {
        out += "# HELP " + *c.Name + ' ';
        AppendEscaped(out, c.Family.Help, false);
        out += "\n# TYPE " + *c.Name + (c.Family.Type == mtCounter ? " counter\n" : " gauge\n");
        for (const auto& s : c.Family.Series) {
            out += *c.Name;
            out += s->Labels;
            out += ' ';
            // For a counter, Inc(3) called twice renders as "name 6". A read function is called at
            // every scrape, and other series print the stored double.
            if (s->Counted)
                AppendCount(out, s->Cell->Count.load(std::memory_order_relaxed));
            else if (s->Cell->Read)
                AppendNumber(out, s->Cell->Read());
            else
                AppendNumber(out, s->Cell->Value.load(std::memory_order_relaxed));
            out += '\n';
        }
    }
    return out;
}

// --- the process's own metrics ---

namespace {

// Monotonic whole seconds from an unspecified epoch, used only to tag the stall slots.
std::int64_t SteadySeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// The lock keeps concurrent SetBuildVersion calls from relabelling the build series at once.
struct TProcessMetrics {
    TMetric Start, Build, Stall;
    std::mutex Lock;
};

TProcessMetrics& ProcessMetrics(TMetricRegistry& registry) {
    // Built once and never freed, in the registry given on the first call; later calls ignore
    // their argument. The start time is the wall clock at that first call.
    static TProcessMetrics* metrics = [&registry] {
        auto* m = new TProcessMetrics;
        m->Start = registry.Gauge("norvanta_process_start_time_seconds",
                                  "Start time of the process since the Unix epoch in seconds.");
        m->Start.Set(double(std::time(nullptr)));
        m->Build = registry.Gauge("norvanta_build_info", "The build, always 1.",
                                  {{"version", NORVANTA_VERSION}});
        m->Build.Set(1);
        m->Stall = registry.GaugeFunc(
            "norvanta_main_loop_longest_stall_seconds",
            "The longest pass of the main loop over the last minute, in seconds.", {},
            [] { return MainLoopStalls().LongestLastMinute(); });
        return m;
    }();
    return *metrics;
}

} // namespace

// The registry is made before the process metrics, which register into it. Their Gauge calls take
// only the registry's lock and do not call Metrics again.
TMetricRegistry& Metrics() {
    // Never destroyed: handles in static objects may outlive any order of destruction.
    static TMetricRegistry* registry = new TMetricRegistry;
    static TProcessMetrics& process = ProcessMetrics(*registry);
    (void)process;
    return *registry;
}

// Relabel keeps the value 1 under the new version label.
void SetBuildVersion(const AnsiString& version) {
    TProcessMetrics& m = ProcessMetrics(Metrics());
    std::lock_guard lock(m.Lock);
    m.Build.Relabel({{"version", version}});
}

// The slot is the second modulo 60, so seconds 125 and 185 both use slot 5. A slot that holds
// another second is restarted with this pass: the duration is stored first, then the second.
void TStallMeter::Note(std::chrono::steady_clock::duration pass) {
    const std::int64_t second = SteadySeconds();
    const int slot = int(second % kSlots);
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(pass).count();
    if (aSecond[slot].load(std::memory_order_relaxed) != second) {
        aLongestNs[slot].store(ns, std::memory_order_relaxed);
        aSecond[slot].store(second, std::memory_order_relaxed);
        return;
    }
    std::int64_t longest = aLongestNs[slot].load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads longest. The loop ends once the pass is no longer
    // longer or its store succeeds.
    while (ns > longest && !aLongestNs[slot].compare_exchange_weak(longest, ns)) {
    }
}

// Only slots whose second lies less than 60 seconds back count: at second 185, a slot tagged 125
// is 60 back and is skipped. The longest is turned from nanoseconds to seconds, so 250000000 gives
// 0.25.
double TStallMeter::LongestLastMinute() const {
    const std::int64_t now = SteadySeconds();
    std::int64_t longest = 0;
    for (int i = 0; i < kSlots; ++i)
        if (now - aSecond[i].load(std::memory_order_relaxed) < kSlots)
            longest = std::max(longest, aLongestNs[i].load(std::memory_order_relaxed));
    return double(longest) / 1e9;
}

// Never freed, like the registry, so passes noted late in shutdown still find the meter.
TStallMeter& MainLoopStalls() {
    static TStallMeter* meter = new TStallMeter;
    return *meter;
}
