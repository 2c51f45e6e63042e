// TStringList edits at both ends and in the middle, checked line by line and object by object
// against a plain vector; sorted, owned and updated lists; refused indices that change nothing.
#include "platform/rtl/Lists.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

using TLines = std::vector<std::pair<AnsiString, TObject*>>;

// Copies the list into (text, object) pairs in index order, so that a whole list can be compared
// with a model vector in one EXPECT_EQ.
TLines Lines(const TStringList& list) {
    TLines r;
    for (int i = 0; i < list.Count(); ++i) r.emplace_back(list[i], list.Objects(i));
    return r;
}

// Counts the list's notifications and remembers, at each OnChange, the first line's object.
struct TChangeRecorder : TObject {
    int changing = 0;
    int changed = 0;
    // Gets one entry per OnChange, so its length always equals changed; nullptr records a list
    // that was empty at that moment.
    std::vector<TObject*> firstObjectAtChange;
    void Changing(TObject*) { ++changing; }
    void Changed(TObject* sender) {
        ++changed;
        // The cast holds only because Watch is the sole place these handlers are hooked, and it
        // takes a TStringList.
        auto* list = static_cast<TStringList*>(sender);
        // Reading Objects(0) from inside the handler lets a test tell whether the object was
        // already attached when the notification fired.
        firstObjectAtChange.push_back(list->Count() ? list->Objects(0) : nullptr);
    }
    // Assigning the handlers replaces any set before; the tests call this after filling the list,
    // so the fill's notifications are never counted.
    void Watch(TStringList& list) {
        list.OnChanging = TNotifyEvent(this, &TChangeRecorder::Changing);
        list.OnChange = TNotifyEvent(this, &TChangeRecorder::Changed);
    }
};

// An object that notes its own destruction, for lists that own their objects.
struct TTracked : TObject {
    // Keeps a reference to the set, so the set must outlive every TTracked made with it.
    explicit TTracked(std::set<const TObject*>& freed) : FFreed(freed) {}
    // Records only the address, which the test compares afterwards and never dereferences.
    ~TTracked() override { FFreed.insert(this); }
    std::set<const TObject*>& FFreed;
};

// Enough lines that both ends lie in different storage blocks, filled from the front as a log
// fills its window: line i at index i has text "L<i>" and object &gObjects[i].
constexpr int kLines = 100;
// The two slots past the fill give an object that no filled line carries (gObjects[kLines]); the
// ring test uses gObjects[0] to [5] as markers.
TObject gObjects[kLines + 2];

// Counting down while inserting at index 0 leaves the lines in order L0..L99; after the first two
// steps the list reads L98, L99.
void FillFromFront(TStringList& list, TLines& model) {
    for (int i = kLines - 1; i >= 0; --i) {
        list.InsertObject(0, "L" + std::to_string(i), &gObjects[i]);
        model.insert(model.begin(), {"L" + std::to_string(i), &gObjects[i]});
    }
}

TEST(TStringList, EditsAtBothEndsAndInTheMiddle) {
    // With kLines = 100, last is 99 and mid is 50.
    const int last = kLines - 1, mid = kLines / 2;
    TObject* added = &gObjects[kLines];
    // Each case pairs an edit on the list with the same edit on the model. Move(from, to) is
    // modelled as a rotation: Move(3, 7) rotates [3, 8) with element 4 first, so L3 lands at index
    // 7 and L4..L7 move down by one.
    struct Case {
        const char* name;
        std::function<void(TStringList&)> edit;
        std::function<void(TLines&)> expect;
    } cases[] = {
        {"insert at front", [&](TStringList& l) { l.InsertObject(0, "new", added); },
         [&](TLines& m) { m.insert(m.begin(), {"new", added}); }},
        {"insert at back", [&](TStringList& l) { l.InsertObject(kLines, "new", added); },
         [&](TLines& m) { m.push_back({"new", added}); }},
        {"insert in middle", [&](TStringList& l) { l.InsertObject(mid, "new", added); },
         [&](TLines& m) { m.insert(m.begin() + mid, {"new", added}); }},
        {"add", [&](TStringList& l) { l.AddObject("new", added); },
         [&](TLines& m) { m.push_back({"new", added}); }},
        {"delete front", [](TStringList& l) { l.Delete(0); },
         [](TLines& m) { m.erase(m.begin()); }},
        {"delete back", [&](TStringList& l) { l.Delete(last); }, [](TLines& m) { m.pop_back(); }},
        {"delete middle", [&](TStringList& l) { l.Delete(mid); },
         [&](TLines& m) { m.erase(m.begin() + mid); }},
        {"put front", [](TStringList& l) { l.Put(0, "put"); }, [](TLines& m) { m[0].first = "put"; }},
        {"put back", [&](TStringList& l) { l.Put(last, "put"); },
         [&](TLines& m) { m[last].first = "put"; }},
        {"object at back", [&](TStringList& l) { l.PutObject(last, added); },
         [&](TLines& m) { m[last].second = added; }},
        {"move front to back", [&](TStringList& l) { l.Move(0, last); },
         [](TLines& m) { std::rotate(m.begin(), m.begin() + 1, m.end()); }},
        {"move back to front", [&](TStringList& l) { l.Move(last, 0); },
         [](TLines& m) { std::rotate(m.rbegin(), m.rbegin() + 1, m.rend()); }},
        {"move forward inside", [](TStringList& l) { l.Move(3, 7); },
         [](TLines& m) { std::rotate(m.begin() + 3, m.begin() + 4, m.begin() + 8); }},
        {"move backward inside", [](TStringList& l) { l.Move(7, 3); },
         [](TLines& m) { std::rotate(m.begin() + 3, m.begin() + 7, m.begin() + 8); }},
        {"exchange the ends", [&](TStringList& l) { l.Exchange(0, last); },
         [&](TLines& m) { std::swap(m[0], m[last]); }},
        {"exchange in middle", [&](TStringList& l) { l.Exchange(mid, mid + 1); },
         [&](TLines& m) { std::swap(m[mid], m[mid + 1]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list per case, so no edit meets what an earlier case left behind.
        TStringList list;
        TLines model;
        FillFromFront(list, model);
        TChangeRecorder recorder;
        recorder.Watch(list);
        c.edit(list);
        c.expect(model);
        EXPECT_EQ(Lines(list), model);
        // Exactly one OnChanging and one OnChange per edit, even for Move and Exchange, which
        // touch two places.
        EXPECT_EQ(recorder.changing, 1);
        EXPECT_EQ(recorder.changed, 1);
    }
}

// A line with its object goes in as one change: whoever listens sees the object already there.
TEST(TStringList, LineAndObjectArriveInOneChange) {
    TObject mark;
    struct Case {
        const char* name;
        std::function<void(TStringList&)> edit;
    } cases[] = {
        {"insert object", [&](TStringList& l) { l.InsertObject(0, "line", &mark); }},
        {"add object", [&](TStringList& l) { l.AddObject("line", &mark); }},
        {"add object, sorted", [&](TStringList& l) {
             // Sorted before the add, so the path where AddObject picks the index itself is
             // covered too.
             l.SetSorted(true);
             l.AddObject("line", &mark);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        TChangeRecorder recorder;
        recorder.Watch(list);
        c.edit(list);
        EXPECT_EQ(recorder.changing, 1);
        // One entry holding &mark means a single OnChange fired, with the object already on the
        // line; a line and its object set in two steps would record nullptr or a second entry.
        EXPECT_EQ(recorder.firstObjectAtChange, std::vector<TObject*>{&mark});
    }
}

// Each index lies one step outside what that call accepts: Insert accepts Count as an append, so
// its refused index is Count + 1, while Get, Put and Delete already refuse Count.
TEST(TStringList, RefusedIndicesChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(TStringList&)> edit;
    } cases[] = {
        {"get before front", [](TStringList& l) { l.Get(-1); }},
        {"get past back", [](TStringList& l) { l.Get(l.Count()); }},
        {"object past back", [](TStringList& l) { l.GetObject(l.Count()); }},
        {"put past back", [](TStringList& l) { l.Put(l.Count(), "x"); }},
        {"put object before front", [](TStringList& l) { l.PutObject(-1, nullptr); }},
        {"insert before front", [](TStringList& l) { l.Insert(-1, "x"); }},
        {"insert past the end", [](TStringList& l) { l.Insert(l.Count() + 1, "x"); }},
        {"delete before front", [](TStringList& l) { l.Delete(-1); }},
        {"delete past back", [](TStringList& l) { l.Delete(l.Count()); }},
        {"move from past back", [](TStringList& l) { l.Move(l.Count(), 0); }},
        {"move to past back", [](TStringList& l) { l.Move(0, l.Count()); }},
        {"move to before front", [](TStringList& l) { l.Move(1, -1); }},
        {"exchange past back", [](TStringList& l) { l.Exchange(0, l.Count()); }},
        {"exchange before front", [](TStringList& l) { l.Exchange(-1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        TLines model;
        FillFromFront(list, model);
        TChangeRecorder recorder;
        recorder.Watch(list);
        EXPECT_THROW(c.edit(list), EListError);
        EXPECT_EQ(Lines(list), model);
        // A zero sum means neither OnChanging nor OnChange fired, so a refused edit announces
        // nothing.
        EXPECT_EQ(recorder.changing + recorder.changed, 0);
    }
}

// After sorting, the start list reads apple, fig, grape, melon, pear. "kiwi" falls between grape
// and melon, at index 3, and "APPLE" matches apple at 0 because the comparison ignores case.
TEST(TStringList, SortedListKeepsOrderAtBothEnds) {
    struct Case {
        const char* name;
        TDuplicates duplicates;
        const char* added;
        bool found;      // Find's answer before the line is added
        int index;       // where Find puts it, and where Add puts it or finds it
        int countAfter;  // after the Add
    } cases[] = {
        {"before the first", dupIgnore, "aardvark", false, 0, 6},
        {"after the last", dupIgnore, "zebra", false, 5, 6},
        {"in the middle", dupIgnore, "kiwi", false, 3, 6},
        {"first again, ignored", dupIgnore, "APPLE", true, 0, 5},
        {"last again, ignored", dupIgnore, "pear", true, 4, 5},
        {"last again, accepted", dupAccept, "pear", true, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        // Set before the lines go in; the five starting lines are distinct, so no setting refuses
        // any of them.
        list.Duplicates = c.duplicates;
        for (const char* s : {"pear", "fig", "apple", "melon", "grape"}) list.Add(s);
        list.SetSorted(true);
        int index = -1;
        // Find reports the index of the match when it finds one, and the place the line would go
        // when it does not.
        EXPECT_EQ(list.Find(c.added, index), c.found);
        EXPECT_EQ(index, c.index);
        // Add returns the same index Find gave: the existing line's index for an ignored
        // duplicate, and 4 again when dupAccept keeps a second "pear".
        EXPECT_EQ(list.Add(c.added), c.index);
        EXPECT_EQ(list.Count(), c.countAfter);
        // Comparing each pair of neighbours checks the whole list's case-insensitive order.
        for (int i = 1; i < list.Count(); ++i)
            EXPECT_LE(AnsiCompareText(list[i - 1], list[i]), 0) << i;
    }
}

// The sorted list reads apple, fig, pear, with &first on fig. Every edit that names a position,
// and a duplicate under dupError, must throw and leave lines and objects as they were.
TEST(TStringList, SortedListRefusesPlacedEdits) {
    TObject first, other;
    struct Case {
        const char* name;
        std::function<void(TStringList&)> edit;
    } cases[] = {
        {"insert at front", [](TStringList& l) { l.Insert(0, "a"); }},
        {"insert object at back", [&](TStringList& l) { l.InsertObject(3, "z", &other); }},
        {"put", [](TStringList& l) { l.Put(0, "b"); }},
        {"move", [](TStringList& l) { l.Move(0, 2); }},
        {"duplicate refused", [&](TStringList& l) {
             l.Duplicates = dupError;
             l.AddObject("fig", &other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        list.SetSorted(true);
        list.AddObject("fig", &first);
        list.Add("pear");
        list.Add("apple");
        // Taken after setup, so each refused edit is compared with its own starting list, fig's
        // object included.
        const TLines before = Lines(list);
        EXPECT_THROW(c.edit(list), EListError);
        EXPECT_EQ(Lines(list), before);
    }
    // Duplicates is left at its default here, and the test expects that default to ignore "FIG" as
    // a copy of "fig" and return the existing index 0.
    TStringList list;
    list.SetSorted(true);
    list.AddObject("fig", &first);
    EXPECT_EQ(list.AddObject("FIG", &other), 0);
    EXPECT_EQ(list.Objects(0), &first); // an ignored duplicate leaves the line's object alone
}

TEST(TStringList, OwnedObjectsGoWithTheirLinesOnly) {
    struct Case {
        const char* name;
        std::function<void(TStringList&)> edit;
        // Indices into objects, which holds the addresses read before the edit; for "delete back"
        // that is objects[99] alone.
        std::vector<int> freed; // indices (before the edit) of the objects freed
        bool freesAll = false;
    } cases[] = {
        {"delete front", [](TStringList& l) { l.Delete(0); }, {0}},
        {"delete back", [](TStringList& l) { l.Delete(l.Count() - 1); }, {kLines - 1}},
        {"move", [](TStringList& l) { l.Move(0, l.Count() - 1); }, {}},
        {"exchange", [](TStringList& l) { l.Exchange(0, l.Count() - 1); }, {}},
        {"put text", [](TStringList& l) { l.Put(0, "x"); }, {}},
        {"clear", [](TStringList& l) { l.Clear(); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the list's scope, so the set is still alive when destroying the list
        // frees the remaining objects.
        std::set<const TObject*> freed;
        std::vector<const TObject*> objects;
        {
            TStringList list;
            list.OwnsObjects = true;
            // Each object goes straight to a list that owns it; the test never deletes one itself.
            for (int i = kLines - 1; i >= 0; --i) list.InsertObject(0, "x", new TTracked(freed));
            // Addresses are captured before the edit, because afterwards an index may point at a
            // different object.
            for (int i = 0; i < kLines; ++i) objects.push_back(list.Objects(i));
            c.edit(list);
            std::set<const TObject*> expected(objects.begin(), objects.end());
            if (!c.freesAll) {
                expected.clear();
                for (int i : c.freed) expected.insert(objects[i]);
            }
            // Checked while the list still lives, so only the frees caused by the edit are
            // counted.
            EXPECT_EQ(freed, expected);
        }
        EXPECT_EQ(freed.size(), std::size_t(kLines)); // the list frees the rest as it goes
    }
}

// Inside BeginUpdate and EndUpdate no notification reaches the handlers. The outermost EndUpdate
// then sends a single OnChange if anything changed, none if nothing did, and no OnChanging at all.
TEST(TStringList, UpdateGathersChangesIntoOne) {
    struct Case {
        const char* name;
        std::function<void(TStringList&)> edits;
        int changed; // OnChange calls after the outermost EndUpdate
    } cases[] = {
        {"front and back edits", [](TStringList& l) {
             l.Insert(0, "first");
             l.Add("last");
             l.Delete(l.Count() - 1);
             l.Move(0, 1);
         }, 1},
        {"nested update", [](TStringList& l) {
             // The inner EndUpdate must stay silent because the outer update is still open.
             l.BeginUpdate();
             l.Insert(0, "first");
             l.EndUpdate();
             l.Delete(0);
         }, 1},
        {"no edit", [](TStringList&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        list.Add("a");
        list.Add("b");
        TChangeRecorder recorder;
        recorder.Watch(list);
        list.BeginUpdate();
        c.edits(list);
        // Checked before the outer EndUpdate, so any notification sent during the update would
        // show here.
        EXPECT_EQ(recorder.changing + recorder.changed, 0);
        list.EndUpdate();
        EXPECT_EQ(recorder.changed, c.changed);
        EXPECT_EQ(recorder.changing, 0);
    }
}

} // namespace

// The lines live in a ring: a list whose first line has moved round past the end of its room
// (lines out at the front and in at the back), one whose room is just full, and one that grows
// while its lines wrap round, each edited at the front, in the middle and at the back, and
// checked line by line against a vector after every edit.
TEST(TStringList, RingKeepsOrderThroughWrapAndGrowth) {
    struct Shape {
        const char* name;
        int lines;      // added at the back
        int shift;      // then this many times: one out at the front, one in at the back
    } shapes[] = {
        {"empty", 0, 0},          {"one line", 1, 0},        {"wrapped round", 20, 25},
        {"full and wrapped", 32, 13}, {"one block over", 33, 40}, {"many blocks wrapped", 100, 250},
    };
    struct Edit {
        const char* name;
        std::function<void(TStringList&, TLines&)> apply;
    };
    // Every line gets a distinct text (N0, N1, ...), so a misplaced line cannot match its model by
    // accident.
    int serial = 0;
    auto line = [&serial] { return "N" + std::to_string(serial++); };
    // Truncates the size times the fraction: for 20 lines, 0.3 gives 6 and 0.7 gives 14. An empty
    // model gives 0, which is still a valid insert index.
    auto at = [](const TLines& m, double part) { return int(double(m.size()) * part); };
    const std::vector<Edit> edits = {
        {"insert at front", [&](TStringList& l, TLines& m) {
             const AnsiString s = line();
             // Each kind of insert carries its own marker object, so a wrong object shows which
             // edit placed the line.
             l.InsertObject(0, s, &gObjects[1]);
             m.insert(m.begin(), {s, &gObjects[1]});
         }},
        {"insert at back", [&](TStringList& l, TLines& m) {
             const AnsiString s = line();
             l.InsertObject(int(m.size()), s, &gObjects[2]);
             m.push_back({s, &gObjects[2]});
         }},
        {"insert in the first half", [&](TStringList& l, TLines& m) {
             const AnsiString s = line();
             const int i = at(m, 0.3);
             l.InsertObject(i, s, &gObjects[3]);
             m.insert(m.begin() + i, {s, &gObjects[3]});
         }},
        {"insert in the second half", [&](TStringList& l, TLines& m) {
             const AnsiString s = line();
             const int i = at(m, 0.7);
             l.InsertObject(i, s, &gObjects[4]);
             m.insert(m.begin() + i, {s, &gObjects[4]});
         }},
        {"delete front", [](TStringList& l, TLines& m) {
             // Deletes and moves skip lists too short for them, so the same edits can run on the
             // empty and one-line shapes without a refused index.
             if (m.empty()) return;
             l.Delete(0);
             m.erase(m.begin());
         }},
        {"delete back", [](TStringList& l, TLines& m) {
             if (m.empty()) return;
             l.Delete(int(m.size()) - 1);
             m.pop_back();
         }},
        {"delete in the first half", [&](TStringList& l, TLines& m) {
             if (m.empty()) return;
             const int i = at(m, 0.3);
             l.Delete(i);
             m.erase(m.begin() + i);
         }},
        {"delete in the second half", [&](TStringList& l, TLines& m) {
             if (m.empty()) return;
             const int i = at(m, 0.7);
             l.Delete(i);
             m.erase(m.begin() + i);
         }},
        {"move front to back", [](TStringList& l, TLines& m) {
             if (m.size() < 2) return;
             l.Move(0, int(m.size()) - 1);
             std::rotate(m.begin(), m.begin() + 1, m.end());
         }},
        {"move back to front", [](TStringList& l, TLines& m) {
             if (m.size() < 2) return;
             l.Move(int(m.size()) - 1, 0);
             std::rotate(m.rbegin(), m.rbegin() + 1, m.rend());
         }},
        {"exchange the ends", [](TStringList& l, TLines& m) {
             if (m.size() < 2) return;
             l.Exchange(0, int(m.size()) - 1);
             std::swap(m.front(), m.back());
         }},
        {"sort", [](TStringList& l, TLines& m) {
             l.Sort();
             // All texts are distinct, so the comparison alone fixes the order; stability never
             // comes into play, and "N10" sorts before "N2" as text.
             std::stable_sort(m.begin(), m.end(), [](const auto& a, const auto& b) {
                 return AnsiCompareText(a.first, b.first) < 0;
             });
         }},
    };
    for (const Shape& shape : shapes) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(shape.name) + ", " + edit.name);
            TStringList list;
            TLines model;
            for (int i = 0; i < shape.lines; ++i) {
                const AnsiString s = line();
                list.AddObject(s, &gObjects[0]);
                model.push_back({s, &gObjects[0]});
            }
            // Each shift takes a line off the front and adds one at the back, so the count stays
            // at shape.lines while the first line moves on.
            for (int i = 0; i < shape.shift && !model.empty(); ++i) {
                const AnsiString s = line();
                list.Delete(0);
                list.AddObject(s, &gObjects[5]);
                model.erase(model.begin());
                model.push_back({s, &gObjects[5]});
            }
            // Each edit three times over, so that an edit also meets the ring it has changed.
            for (int round = 0; round < 3; ++round) {
                // The model is compared after every round, so a fault is reported in the round
                // that caused it.
                edit.apply(list, model);
                ASSERT_EQ(Lines(list), model) << "round " << round;
            }
            // Filled up past its room from where the edits left it: the ring grows.
            for (int i = 0; i < 70; ++i) edits[i % 2].apply(list, model);
            // The 70 edits alternate between the first two entries, 35 inserts at the front and 35
            // at the back, applied to whatever the earlier rounds left.
            ASSERT_EQ(Lines(list), model) << "after growing";
        }
    }
}
