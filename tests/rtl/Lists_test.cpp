/*
 * Tests the list classes: TList keeping pointer order and refusing bad indexes, TStringList
 * splitting and quoting delimited text, writing and reading CR LF text through streams, loading
 * files with any mix of line ends, and sorted lists with change events, objects and name-value
 * pairs. Items copies a TStrings into a vector, so each case can compare the whole content with
 * one EXPECT_EQ.
 */
#include "platform/rtl/Lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Reads only through Count and operator[], so it serves any TStrings; an empty list gives an empty
// vector, which the empty-text cases compare against.
std::vector<AnsiString> Items(const TStrings& list) {
    std::vector<AnsiString> r;
    for (int i = 0; i < list.Count(); ++i) r.push_back(list[i]);
    return r;
}

TEST(TList, KeepsOrderAndChecksIndexes) {
    TList list;
    int a = 1, b = 2, c = 3;
    list.Add(&a);
    list.Add(&c);
    // Inserting at 1 shifts c up to index 2, so the order becomes a, b, c; the IndexOf check below
    // depends on that shift.
    list.Insert(1, &b);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1], &b);
    EXPECT_EQ(list.IndexOf(&c), 2);
    // Remove returns the index the pointer had, 0 here, and b becomes first.
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_EQ(list.First(), &b);
    // After the removal only indexes 0 and 1 exist, so 2 is out of range; Delete refuses a
    // negative index the same way.
    EXPECT_THROW(list.Get(2), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(TStringList, DelimitedTextSplitting) {
    struct Case {
        const char* text;
        char delimiter;
        std::vector<AnsiString> parts;
    } cases[] = {
        {"a,b,c", ',', {"a", "b", "c"}},
        {"a b,c", ',', {"a", "b", "c"}},          // a blank also ends a part
        {"a\tb\x01" "c", ',', {"a", "b", "c"}},   // so does a control character
        {"  a ,  b  ", ',', {"a", "b"}},
        {"\"a b\",c", ',', {"a b", "c"}},
        {"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {"", ',', {}},
        {"\"\"", ',', {""}},
        {"x;y z", ';', {"x", "y", "z"}},
        {"\"open", ',', {"open"}},
    };
    // A fresh list for each case, so parts from one case never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        // Delimiter is set before SetDelimitedText because the split reads it; the ';' case shows
        // that a blank still ends a part under another delimiter.
        list.Delimiter = c.delimiter;
        list.SetDelimitedText(c.text);
        EXPECT_EQ(Items(list), c.parts);
    }
}

TEST(TStringList, DelimitedTextRoundTrips) {
    TStringList list, back;
    // Each item that needs quoting has its own reason: a blank, a quote, the delimiter or a
    // control character. The empty item stays unquoted.
    for (const char* s : {"plain", "two words", "", "q\"uote", "com,ma", "tab\there"}) list.Add(s);
    AnsiString text = list.CommaText();
    // Traced for q"uote: the item is quoted and its inner quote is doubled, giving "q""uote".
    EXPECT_EQ(text, "plain,\"two words\",,\"q\"\"uote\",\"com,ma\",\"tab\there\"");
    back.SetCommaText(text);
    EXPECT_EQ(Items(back), Items(list));
}

TEST(TStringList, TextAndStreamsUseCrLf) {
    TStringList list;
    list.Add("Event");
    // The trailing blank must survive the round trip, so reading lines back must keep trailing
    // spaces.
    list.Add("14:03:27 ");
    list.Add("started");
    TMemoryStream stream;
    list.SaveToStream(&stream);
    AnsiString bytes(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    EXPECT_EQ(bytes, "Event\r\n14:03:27 \r\nstarted\r\n");
    // Rewinds to the start so that LoadFromStream sees every byte that was written.
    stream.SetPosition(0);
    TStringList back;
    back.LoadFromStream(&stream);
    EXPECT_EQ(Items(back), Items(list));
}

TEST(TStringList, LoadFromFileSplitsAtEveryLineEnd) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<AnsiString> lines;
    } cases[] = {
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"CRLF", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR", "one\rtwo", {"one", "two"}},
        {"mixed", "a\r\n\nb\rc\n\r", {"a", "", "b", "c", ""}},
        {"no end", "last", {"last"}},
        {"empty", "", {}},
    };
    // mkstemp replaces the XXXXXX and creates a unique file; the descriptor is closed at once
    // because each case reopens the path with fopen.
    char path[] = "/tmp/nvlinesXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = std::fopen(path, "wb");
        std::fputs(c.bytes, f);
        std::fclose(f);
        TStringList list;
        // The stale line shows that LoadFromFile replaces the content, even when the file is
        // empty.
        list.Add("stale");
        list.LoadFromFile(path);
        EXPECT_EQ(Items(list), c.lines);
    }
    unlink(path);
    TStringList list;
    list.Add("kept");
    // A failed open throws EFOpenError and leaves the list's earlier content unchanged.
    EXPECT_THROW(list.LoadFromFile("/tmp/no/such/file"), EFOpenError);
    EXPECT_EQ(Items(list), std::vector<AnsiString>{"kept"});
}

struct ChangeCounter : TObject {
    int changes = 0;
    void Changed(TObject*) { ++changes; }
};

TEST(TStringList, SortedObjectsAndChangeEvents) {
    TStringList list;
    ChangeCounter counter;
    list.OnChange = TNotifyEvent(&counter, &ChangeCounter::Changed);
    list.SetSorted(true);
    // Traced: pear goes in, Apple sorts before it, fig goes between them, and apple equals Apple
    // when case is ignored, so it is dropped. That leaves three items and three change events.
    for (const char* s : {"pear", "Apple", "fig", "apple"}) list.Add(s);
    EXPECT_EQ(Items(list), (std::vector<AnsiString>{"Apple", "fig", "pear"})); // dupIgnore
    EXPECT_EQ(list.IndexOf("FIG"), 1);
    // Inserting at a chosen index would break the sort order, so a sorted list refuses it.
    EXPECT_THROW(list.Insert(0, "x"), EListError);
    EXPECT_EQ(counter.changes, 3);
    // Kiwi sorts after fig, and deleting index 0 removes Apple, which leaves fig, kiwi, pear.
    list.BeginUpdate();
    list.Add("kiwi");
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(counter.changes, 4); // one notification for the whole update
    list.SetSorted(false);
    // With sorting off, AddObject appends at index 3, after fig, kiwi and pear.
    list.AddObject("cell", &counter);
    EXPECT_EQ(list.Objects(3), &counter);
    EXPECT_EQ(list.IndexOfObject(&counter), 3);
    // SetValue stores a name=value line, and Values finds it by name without regard to case.
    list.SetValue("Left", "10");
    EXPECT_EQ(list.Values("left"), "10");
}

} // namespace
