// The metrics registry and the tap of shown lines: the text a scrape gets (help, type, labels
// escaped, families in order, series gone with their handles), names Prometheus refuses,
// several series registered at once or none, relabelled series keeping their counts, values
// read while other threads count, the main loop's longest pass, and lines taken by sequence
// number while a log keeps showing them.
#include "platform/rtl/LineTap.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Metrics.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Families are rendered sorted by name, so a_total comes before b_level whatever the order of
// registration. The series of one family share a single HELP and TYPE pair.
TEST(MetricsTest, RenderGivesEveryFamilyHelpTypeAndItsSeries) {
    TMetricRegistry r;
    // The help text escapes only backslash and newline, while label values also escape the double
    // quote; the expected text below shows both.
    TMetric b = r.Gauge("b_level", "Level of \\b\nnext line.", {{"name", "say \"hi\"\\\n"}});
    TMetric a1 = r.Counter("a_total", "Things.", {{"k", "1"}});
    TMetric a2 = r.Counter("a_total", "Things.", {{"k", "2"}});
    a1.Inc(3);
    a2.Inc();
    b.Set(0.25);
    EXPECT_EQ(r.Render(), "# HELP a_total Things.\n# TYPE a_total counter\n"
                          "a_total{k=\"1\"} 3\na_total{k=\"2\"} 1\n"
                          "# HELP b_level Level of \\\\b\\nnext line.\n# TYPE b_level gauge\n"
                          "b_level{name=\"say \\\"hi\\\"\\\\\\n\"} 0.25\n");
    // Calling Reset on one handle and assigning an empty TMetric to another both drop their
    // series. A family with no series left is neither rendered nor counted.
    a1.Reset();
    b = TMetric();
    EXPECT_EQ(r.Render(), "# HELP a_total Things.\n# TYPE a_total counter\na_total{k=\"2\"} 1\n");
    EXPECT_EQ(r.FamilyCount(), 1);
}

TEST(MetricsTest, NamesAndLabelsPrometheusRefusesAreRefused) {
    struct Case {
        const char* Name;
        const char* Label;
        bool Good;
    };
    // Metric names may hold colons but may not start with a digit or hold a dash. Label names may
    // not start with two underscores, hold a colon, start with a digit or be empty.
    const Case cases[] = {
        {"ok_total", "title", true}, {"ns:sub_total", "a_1", true},
        {"9lives", "x", false},      {"", "x", false},
        {"bad-name", "x", false},    {"ok", "__reserved", false},
        {"ok", "has:colon", false},  {"ok", "1st", false},
        {"ok", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " / " + c.Label);
        TMetricRegistry r;
        if (c.Good)
            EXPECT_NO_THROW(r.Counter(c.Name, "h", {{c.Label, "v"}}));
        else
            EXPECT_THROW(r.Counter(c.Name, "h", {{c.Label, "v"}}), EConvertError);
        // A good case compares the render with itself and always passes; a refused case needs the
        // label value to be absent, so nothing was left registered.
        EXPECT_EQ(r.Render().find("v\"}"), c.Good ? r.Render().find("v\"}") : std::string::npos);
    }
    TMetricRegistry r;
    // held keeps the counter registered, so registering the same name as a gauge conflicts and is
    // refused.
    TMetric held = r.Counter("one_total", "h");
    EXPECT_THROW(r.Gauge("one_total", "h"), EConvertError);
}

TEST(MetricsTest, RelabelKeepsTheCountAndReadFunctionsAreReadAtTheScrape) {
    TMetricRegistry r;
    TMetric m = r.Counter("lines_total", "h", {{"title", "Event"}});
    m.Inc(5);
    m.Relabel({{"title", "Station"}});
    m.Inc();
    auto level = std::make_shared<double>(1.5);
    TMetric f = r.GaugeFunc("level", "h", {}, [level] { return *level; });
    *level = 7;
    const AnsiString text = r.Render();
    EXPECT_NE(text.find("lines_total{title=\"Station\"} 6\n"), AnsiString::npos) << text;
    EXPECT_EQ(text.find("Event"), AnsiString::npos) << text;
    EXPECT_NE(text.find("level 7\n"), AnsiString::npos) << text;
}

// An owner of several series registers them at once: the same as one at a time, or, when one
// family is refused, none of them, its handles left as they were.
TEST(MetricsTest, SeveralSeriesRegisterTogetherOrNotAtAll) {
    TMetricRegistry r;
    TMetric held = r.Gauge("held", "h");
    // Register works on parallel arrays: series[i] receives families[i] together with the shared
    // labels.
    const TMetricFamily families[] = {{"b_total", "B.", mtCounter}, {"a_level", "A.", mtGauge}};
    TMetric series[2];
    r.Register(families, {{"title", "x\"y"}}, series);
    series[0].Inc(2);
    series[1].Set(0.5);
    // Again sorted by name: a_level, b_total, then held, which renders 0 with no labels.
    EXPECT_EQ(r.Render(), "# HELP a_level A.\n# TYPE a_level gauge\na_level{title=\"x\\\"y\"} 0.5\n"
                          "# HELP b_total B.\n# TYPE b_total counter\nb_total{title=\"x\\\"y\"} 2\n"
                          "# HELP held h\n# TYPE held gauge\nheld 0\n");
    struct Case {
        const char* what;
        TMetricFamily second;
        TMetricLabels labels;
    } cases[] = {
        {"a name Prometheus refuses", {"bad-name", "h", mtGauge}, {{"t", "1"}}},
        {"a family of the other type", {"held", "h", mtCounter}, {{"t", "1"}}},
        {"a label Prometheus refuses", {"c_total", "h", mtCounter}, {{"__t", "1"}}},
    };
    // Each refused batch pairs a valid c_total with a bad second family. The render staying equal
    // to before shows that c_total was not left registered either.
    const AnsiString before = r.Render();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TMetricFamily refused[] = {{"c_total", "C.", mtCounter}, c.second};
        EXPECT_THROW(r.Register(refused, c.labels, series), EConvertError);
        EXPECT_EQ(r.Render(), before);
        EXPECT_EQ(series[0].Count(), 2u) << "the handles still hold their series";
    }
    // Handles registered again let their former series go.
    r.Register(families, {}, series);
    EXPECT_EQ(r.Render(), "# HELP a_level A.\n# TYPE a_level gauge\na_level 0\n"
                          "# HELP b_total B.\n# TYPE b_total counter\nb_total 0\n"
                          "# HELP held h\n# TYPE held gauge\nheld 0\n");
}

// Scrapes on one thread while others count and come and go: every scrape sees whole lines
// and the final count is exact.
TEST(MetricsTest, ScrapesWhileOtherThreadsCountAndRegister) {
    TMetricRegistry r;
    TMetric shared = r.Counter("shared_total", "h");
    std::atomic<bool> done{false};
    std::thread scraper([&] {
        while (!done) {
            const AnsiString text = r.Render();
            // A scrape taken in the middle of a change must still end in a newline, so no
            // half-written line is seen.
            ASSERT_TRUE(text.empty() || text.back() == '\n');
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                shared.Inc();
                // own goes out of scope each iteration, so its series is registered and dropped
                // 2000 times per thread; at the end only shared_total remains.
                TMetric own = r.Gauge("own", "h", {{"t", std::to_string(t)}});
                own.Set(i);
            }
        });
    for (auto& w : workers) w.join();
    done = true;
    scraper.join();
    // Four threads times 2000 increments gives 8000; a lost update would show as less.
    EXPECT_EQ(shared.Count(), 8000u);
    EXPECT_EQ(r.Render(),
              "# HELP shared_total h\n# TYPE shared_total counter\nshared_total 8000\n");
}

TEST(MetricsTest, ProcessMetricsCarryTheBuildAndTheLongestMainLoopPass) {
    SetBuildVersion("9.8");
    // The queued 30 ms sleep runs inside one ProcessMessages pass, so the longest pass in the last
    // minute is at least 0.03 seconds.
    MainLoop().Queue([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    MainLoop().ProcessMessages();
    const AnsiString text = Metrics().Render();
    EXPECT_NE(text.find("norvanta_build_info{version=\"9.8\"} 1\n"), AnsiString::npos) << text;
    EXPECT_NE(text.find("# TYPE norvanta_process_start_time_seconds gauge"), AnsiString::npos);
    EXPECT_GE(MainLoopStalls().LongestLastMinute(), 0.03);
}

TEST(LineTapTest, ReadersTakeLinesBySequenceAndTheNewestPerTitle) {
    TLineTap tap;
    // With no subscriber the line is not kept, which is why Newest for Event finds nothing later
    // on.
    tap.Shown("Event", "not kept: nobody reads");
    tap.Subscribe();
    const std::uint64_t start = tap.LastSequence();
    for (int i = 0; i < 5; ++i) tap.Shown(i % 2 ? "B" : "A", "line " + std::to_string(i));
    // After returns up to 100 lines whose sequence is above start, and a zero wait returns at
    // once.
    const auto all = tap.After(start, 100, std::chrono::milliseconds(0));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].Title, "A");
    EXPECT_EQ(all[4].Text, "line 4");
    const auto two = tap.After(all[2].Sequence, 2, std::chrono::milliseconds(0));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Text, "line 3");
    EXPECT_EQ(tap.Newest("A", 2), (std::vector<AnsiString>{"line 4", "line 2"}));
    EXPECT_EQ(tap.Newest("Event", 5).size(), 0u);
    // A reader that fell behind the feed gets what is left, oldest first.
    for (std::size_t i = 0; i < TLineTap::FeedLines + 10; ++i) tap.Shown("A", "x");
    const auto late = tap.After(start, 3, std::chrono::milliseconds(0));
    ASSERT_EQ(late.size(), 3u);
    EXPECT_EQ(late[0].Sequence, tap.LastSequence() - TLineTap::FeedLines + 1);
    EXPECT_EQ(tap.Newest("A", 5000).size(), TLineTap::TitleLines);
    tap.Unsubscribe();
}

TEST(LineTapTest, AWaitingReaderWakesWithTheNextLine) {
    TLineTap tap;
    tap.Subscribe();
    std::thread shower([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tap.Shown("Event", "late");
    });
    // The reader waits up to 10 seconds from the current last sequence. The line shown after 50 ms
    // wakes it, and only that line is returned.
    const auto lines = tap.After(tap.LastSequence(), 10, std::chrono::seconds(10));
    shower.join();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "late");
    tap.Unsubscribe();
}

} // namespace
