/*
 * Tests of component ownership, naming, name lookup, free notification and design state, plus the
 * item list of a collection. TProbe appends its name to the shared gDestroyed when destroyed, and
 * through Watch it asks another component to report its removal. Notification then clears the
 * pointer it holds to that component. TCountingCollection counts the Update reports it receives,
 * and TListener counts every insertion it is told of. Two of the tests check FindComponent against
 * a plain scan of the components, one through a fixed list of steps and one through thousands of
 * pseudo-random changes.
 */
#include "platform/rtl/Component.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/FormReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Names in the order their TProbe destructors ran. Only the ownership test reads it, and that test
// clears it first.
std::vector<AnsiString> gDestroyed;

class TProbe : public TComponent {
    NV_CLASS(TProbe, TComponent)
public:
    using TComponent::TComponent;
    // The body runs before TComponent's destructor, so Name() still returns the component's own
    // name here.
    ~TProbe() override { gDestroyed.push_back(Name()); }
    TComponent* FWatched = nullptr;
    // Stores c and registers this probe with it, so that c's destruction reaches Notification with
    // opRemove.
    void Watch(TComponent* c) {
        FWatched = c;
        c->FreeNotification(this);
    }
    using TComponent::ChangeName;

protected:
    // The base is called first so its own bookkeeping runs. The pointer is cleared only when the
    // removed component is the one being watched.
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (op == opRemove && c == FWatched) FWatched = nullptr;
    }
};
NV_IMPLEMENT_CLASS(TProbe, TComponent)

} // namespace

// The expected order follows from the code: B is deleted by hand first. The unnamed owner's
// destructor then records "" before its components go. Those follow as C and then A, the reverse
// of their insertion.
TEST(ComponentTest, OwnedComponentsAreFreedWithTheOwnerLastFirst) {
    gDestroyed.clear();
    {
        TProbe owner(nullptr);
        // Each probe is inserted into the owner as it is created, so A, B and C sit at indices 0,
        // 1 and 2.
        for (const char* n : {"A", "B", "C"}) (new TProbe(&owner))->SetName(n);
        ASSERT_EQ(owner.ComponentCount(), 3);
        EXPECT_EQ(owner.Components(1)->Name(), "B");
        // The lookup ignores case, so "c" finds the component named C.
        EXPECT_EQ(owner.FindComponent("c"), owner.Components(2));
        // With three components the valid indices are 0 to 2.
        EXPECT_THROW(owner.Components(3), EListError);
        // Deleting an owned component takes it out of its owner's list.
        delete owner.Components(1);
        EXPECT_EQ(owner.ComponentCount(), 2);
    }
    // The owner's own destructor body runs first, then its components go, last inserted first.
    EXPECT_EQ(gDestroyed, (std::vector<AnsiString>{"B", "", "C", "A"}));
}

// The empty name is accepted. "taken" is refused because an existing name is matched without
// regard to case.
TEST(ComponentTest, NamesAreCheckedIdentifiersUniqueUnderOneOwner) {
    struct Case {
        const char* name;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {"Button1", nullptr},
        {"_x", nullptr},
        {"", nullptr},
        {"1abc", "Component name \"1abc\" is not a valid component name"},
        {"Event Log", "Component name \"Event Log\" is not a valid component name"},
        {"taken", "A component named taken already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner for each case keeps names from earlier cases out of the uniqueness check.
        TComponent owner(nullptr);
        (new TComponent(&owner))->SetName("Taken");
        auto* comp = new TComponent(&owner);
        // A known name to compare against when a change is refused.
        comp->SetName("Before");
        try {
            comp->SetName(c.name);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(comp->Name(), c.name);
        } catch (const EComponentError& e) {
            ASSERT_NE(c.error, nullptr) << e.Message();
            EXPECT_EQ(e.Message(), c.error);
            EXPECT_EQ(comp->Name(), "Before") << "a refused name changes nothing";
        }
    }
}

// The identifier check lets a space through, but the case-insensitive duplicate check still
// applies.
TEST(ComponentTest, UncheckedNameSkipsTheIdentifierCheckButStaysUnique) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetNameUnchecked("Event Log");
    EXPECT_EQ(a->Name(), "Event Log");
    EXPECT_THROW(b->SetNameUnchecked("event log"), EComponentError);
    EXPECT_EQ(b->Name(), "");
}

TEST(ComponentTest, FreeNotificationClearsPointersWhicheverGoesFirst) {
    TComponent owner(nullptr);
    auto* watcher = new TProbe(&owner);
    auto* target = new TProbe(nullptr);
    watcher->Watch(target);
    // The target's destruction tells the watcher, which drops its pointer.
    delete target;
    EXPECT_EQ(watcher->FWatched, nullptr);

    // The watcher goes first: the target must not notify a destroyed watcher later.
    auto* target2 = new TProbe(nullptr);
    auto* watcher2 = new TProbe(nullptr);
    watcher2->Watch(target2);
    // The watcher leaves first, so the target must no longer hold it on its list to notify.
    delete watcher2;
    delete target2; // ASan would catch a notification sent to the freed watcher

    // Siblings under one owner: destroying the owner tells the watcher in time.
    auto* sib = new TProbe(&owner);
    auto* sibWatcher = new TProbe(&owner);
    sibWatcher->Watch(sib);
    delete sib;
    EXPECT_EQ(sibWatcher->FWatched, nullptr);
}

// InsertComponent into b also removes c from a, so a's count falls to 0.
TEST(ComponentTest, InsertAndRemoveMoveOwnershipWithoutDestroying) {
    TComponent a(nullptr), b(nullptr);
    auto* c = new TComponent(&a);
    c->SetName("C");
    b.InsertComponent(c);
    EXPECT_EQ(c->Owner(), &b);
    EXPECT_EQ(a.ComponentCount(), 0);
    (new TComponent(&a))->SetName("C");
    // a already owns another "C", so the insertion is refused and c stays with b.
    EXPECT_THROW(a.InsertComponent(c), EComponentError) << "the name would not be unique";
    EXPECT_EQ(c->Owner(), &b);
    // Once removed, c has no owner and must be deleted by hand.
    b.RemoveComponent(c);
    EXPECT_EQ(c->Owner(), nullptr);
    delete c;
}

namespace {
// Add and Insert create their items from this class.
class TItem : public TCollectionItem {
    NV_CLASS(TItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
};
NV_IMPLEMENT_ITEM_CLASS(TItem, TCollectionItem)

class TCountingCollection : public TCollection {
public:
    using TCollection::TCollection;
    int FUpdates = 0;

protected:
    // Counts each report, which shows when reports are held back.
    void Update(TCollectionItem*) override { ++FUpdates; }
};
} // namespace

// After Add, Add and Insert(0), the order is front, first, second, at indices 0 to 2. Deleting
// first moves second to 1, and Delete(0) then removes front. BeginUpdate holds back reports until
// EndUpdate, which sends a single one for the two additions.
TEST(CollectionTest, ItemsAreMadeOfTheItemClassAndLeaveWhenDestroyed) {
    TCountingCollection col(TItem::StaticClass());
    TCollectionItem* first = col.Add();
    EXPECT_EQ(first->ClassType(), TItem::StaticClass());
    TCollectionItem* second = col.Add();
    TCollectionItem* front = col.Insert(0);
    EXPECT_EQ(front->Index(), 0);
    EXPECT_EQ(second->Index(), 2);
    delete first;
    EXPECT_EQ(col.Count(), 2);
    EXPECT_EQ(second->Index(), 1);
    col.Delete(0);
    EXPECT_EQ(col.Items(0), second);
    EXPECT_THROW(col.Items(1), EListError);
    int before = col.FUpdates;
    col.BeginUpdate();
    col.Add();
    col.Add();
    EXPECT_EQ(col.FUpdates, before) << "no reports while an update is open";
    col.EndUpdate();
    EXPECT_EQ(col.FUpdates, before + 1);
    col.Clear();
    EXPECT_EQ(col.Count(), 0);
}

// Names are looked up without scanning, so the lookup must follow every way a name changes.
TEST(ComponentTest, FindComponentFollowsNamesAsTheyChangeAndLeave) {
    // ChangeName, unlike SetName, skips the duplicate check. That lets a hold "alpha" while b
    // holds "Alpha", and then the lookup must return a, the first of the two in owner order.
    TComponent owner(nullptr), other(nullptr);
    auto* a = new TProbe(&owner);
    auto* b = new TProbe(&owner);
    a->SetName("Alpha");
    b->SetName("Beta");
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<const char*, TComponent*>> expected;
    };
    const Step steps[] = {
        {"named", [] {}, {{"alpha", a}, {"BETA", b}, {"Gamma", nullptr}, {"", nullptr}}},
        {"renamed", [&] { a->SetName("Gamma"); }, {{"Alpha", nullptr}, {"gamma", a}}},
        {"renamed to the other's old name", [&] { b->SetName("Alpha"); },
         {{"Beta", nullptr}, {"Alpha", b}}},
        {"name taken unchecked", [&] { a->ChangeName("alpha"); },
         {{"ALPHA", a}, {"Gamma", nullptr}}},
        {"unchecked name given back", [&] { a->ChangeName("Gamma"); },
         {{"Alpha", b}, {"Gamma", a}}},
        {"moved to another owner", [&] { other.InsertComponent(a); }, {{"Gamma", nullptr}}},
        {"emptied", [&] { b->SetName(""); }, {{"Alpha", nullptr}}},
        {"destroyed", [&] {
             // Renamed just before destruction, so the destruction must remove the newest name
             // from the lookup.
             b->SetName("Delta");
             delete b;
         },
         {{"Delta", nullptr}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Each step's change runs first, and then every expected lookup is checked against the
        // owner.
        s.change();
        for (const auto& [name, found] : s.expected)
            EXPECT_EQ(owner.FindComponent(name), found) << name;
    }
    EXPECT_EQ(other.FindComponent("gamma"), a);
}

// Many owned components named, renamed (some to a name another has, unchecked), moved away
// and destroyed in a mixed order, so that the name index grows several times and its runs are
// closed up after removals at their start, middle and end: every name must find the first
// holder in order, as a scan of the components would, and only while it is held.
TEST(ComponentTest, FindComponentMatchesAScanThroughManyChanges) {
    TComponent owner(nullptr), elsewhere(nullptr);
    std::vector<TProbe*> held;
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing step repeats the same way on
    // every run. The low 8 bits are dropped before taking the remainder.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto scan = [&](const AnsiString& name) -> TComponent* {
        for (int i = 0; i < owner.ComponentCount(); ++i)
            if (SameName(owner.Components(i)->Name(), name)) return owner.Components(i);
        return nullptr;
    };
    auto nameOf = [](std::uint32_t n) { return "C" + std::to_string(n); };
    for (int step = 0; step < 6000; ++step) {
        // While nothing is held, the op is always an addition. Otherwise 0 to 3 adds, 4 and 5
        // rename unchecked, 6 moves the component away when that is possible, and 7 to 9 delete
        // it.
        const std::uint32_t op = held.empty() ? 0 : next(10);
        if (op < 4) {
            auto* c = new TProbe(&owner);
            const AnsiString name = nameOf(next(3000));
            // SetName would throw on a name already held, so the new component stays unnamed in
            // that case.
            if (!scan(name)) c->SetName(name);
            held.push_back(c);
        } else if (op < 6) {
            // ChangeName may give a component a name another one already holds.
            held[next(std::uint32_t(held.size()))]->ChangeName(nameOf(next(3000)));
        } else {
            const std::size_t at = next(std::uint32_t(held.size()));
            TProbe* c = held[at];
            held.erase(held.begin() + std::ptrdiff_t(at));
            // A component whose name elsewhere already holds is deleted instead, because
            // InsertComponent would refuse it.
            if (op == 6 && !elsewhere.FindComponent(c->Name()))
                elsewhere.InsertComponent(c);
            else
                delete c;
        }
        // Four random names are looked up after every step and compared with a scan.
        for (int probe = 0; probe < 4; ++probe) {
            const AnsiString name = nameOf(next(3000));
            ASSERT_EQ(owner.FindComponent(name), scan(name)) << "step " << step << ", " << name;
        }
    }
    // A final check of every name still held.
    for (TProbe* c : held)
        if (!c->Name().empty()) ASSERT_EQ(owner.FindComponent(c->Name()), scan(c->Name())) << c->Name();
}

namespace {

int gToldOfArrivals = 0;

class TListener : public TComponent {
    NV_CLASS(TListener, TComponent)
public:
    using TComponent::TComponent;

protected:
    // Counts every opInsert this listener is told of.
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (op == opInsert) ++gToldOfArrivals;
    }
};
NV_IMPLEMENT_CLASS(TListener, TComponent)

} // namespace

// Each component a form creates is told to the form; telling it to every component already
// read as well would make reading a form cost the square of its size.
TEST(ComponentTest, ReadingAFormIsNotToldToEveryComponentAlreadyRead) {
    // Registered so the form reader can create TListener by its class name.
    RegisterClass(TListener::StaticClass());
    constexpr int kCount = 300;
    AnsiString text = "object Crowded: TComponent\n";
    for (int i = 0; i < kCount; ++i)
        text += "  object L" + std::to_string(i) + ": TListener\n  end\n";
    text += "end\n";
    TComponent root(nullptr);
    gToldOfArrivals = 0;
    ReadComponentFromText(text, &root);
    EXPECT_EQ(root.ComponentCount(), kCount);
    // If every arrival were told to each listener already read, the count would come to about
    // 300·299/2 = 44850.
    EXPECT_LE(gToldOfArrivals, kCount);
    EXPECT_EQ(root.FindComponent("l299"), root.Components(kCount - 1));
    // Once read, an arrival made in code is told to the components as before.
    gToldOfArrivals = 0;
    // A single arrival made in code is told once to each of the 300 listeners.
    new TComponent(&root);
    EXPECT_EQ(gToldOfArrivals, kCount);
    // Unregistered so the class does not stay registered for other tests.
    UnRegisterClass(TListener::StaticClass());
}

namespace {
// Notes whether it was designed while its own constructor ran.
class TDesignProbe : public TComponent {
    NV_CLASS(TDesignProbe, TComponent)
public:
    // The state is read in the member initializer, so it shows what the component was at
    // construction time.
    explicit TDesignProbe(TComponent* owner)
        : TComponent(owner), FDesignedAtBirth(ComponentState().Contains(csDesigning)) {}
    const bool FDesignedAtBirth;
};
NV_IMPLEMENT_CLASS(TDesignProbe, TComponent)
} // namespace

TEST(ComponentTest, WhatADesignedOwnerGetsIsDesignedFromItsOwnConstructorOn) {
    TComponent designer(nullptr), program(nullptr);
    designer.SetDesigning(true);
    auto* made = new TDesignProbe(&designer);
    auto* below = new TDesignProbe(made);
    auto* running = new TDesignProbe(&program);
    EXPECT_TRUE(made->FDesignedAtBirth);
    EXPECT_TRUE(below->FDesignedAtBirth) << "an owner made by a designed one is designed too";
    EXPECT_FALSE(running->FDesignedAtBirth);
    // A component that a designing owner takes over becomes designed.
    designer.InsertComponent(running);
    EXPECT_TRUE(running->ComponentState().Contains(csDesigning)) << "taken over by a designer";
    // Clearing design on the owner also clears it two levels down, on below, which made owns.
    designer.SetDesigning(false);
    EXPECT_FALSE(below->ComponentState().Contains(csDesigning));
}
