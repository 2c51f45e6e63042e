/*
 * Tests run-time class information: finding properties by name across a class chain without regard
 * to case, class identity and ancestry, property access through accessors and fields, and events
 * bound to published methods. TSample declares each kind of member through TClassBuilder.
 * TManyProps and TMoreProps declare bare properties, so that FindProperty can be checked against
 * Declared, a plain walk up the Parent chain, for names that match exactly, differ in case, nearly
 * match or do not match at all.
 */
#include "platform/rtl/ClassBuilder.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <string>

namespace {

class TSample : public TPersistent {
    NV_CLASS(TSample, TPersistent)
public:
    int FCount = 3;
    AnsiString FTitle = "x";
    TNotifyEvent FOnChange;
    int GetCount() const { return FCount; }
    void SetCount(int v) { FCount = v; }
    void Changed(TObject*) { ++FChanges; }
    void Other(TObject*) {}
    int FChanges = 0;
    // Count goes through the getter and setter, while Title and OnChange read and write their
    // fields directly.
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TSample> b(info);
        b.Integer("Count", &TSample::GetCount, &TSample::SetCount, 3);
        b.Text("Title", &TSample::FTitle, &TSample::FTitle);
        b.Event("OnChange", &TSample::FOnChange, &TSample::FOnChange);
        b.Method("Changed", &TSample::Changed);
        b.Method("Other", &TSample::Other);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TSample, TPersistent)

// Many properties, named Prop0 to Prop39, so that the lookup table has to grow.
class TManyProps : public TPersistent {
    NV_CLASS(TManyProps, TPersistent)
public:
    static void DeclareClass(TClassInfo& info) {
        for (int i = 0; i < 40; ++i) {
            TPropInfo p;
            p.Name = "Prop" + std::to_string(i);
            info.Props.push_back(p);
        }
    }
};
NV_IMPLEMENT_CLASS_PROPS(TManyProps, TPersistent)

// Declares prop7 again (in other letters' case) and adds one of its own.
class TMoreProps : public TManyProps {
    NV_CLASS(TMoreProps, TManyProps)
public:
    static void DeclareClass(TClassInfo& info) {
        for (const char* name : {"prop7", "Extra"}) {
            TPropInfo p;
            p.Name = name;
            info.Props.push_back(p);
        }
    }
};
NV_IMPLEMENT_CLASS_PROPS(TMoreProps, TManyProps)

// The property a lookup must answer: the nearest class's declaration, the case ignored.
const TPropInfo* Declared(TClass cls, const char* name) {
    // The walk starts at the class itself, so a name the subclass declares again shadows the
    // parent's; strcasecmp makes the match ignore case.
    for (TClass c = cls; c; c = c->Parent)
        for (const TPropInfo& p : c->OwnProperties())
            if (strcasecmp(p.Name.c_str(), name) == 0) return &p;
    return nullptr;
}

} // namespace

TEST(ObjectTest, PropertiesAreFoundByNameWithoutRegardToCase) {
    // The names cover exact matches, other cases, prefixes, a trailing blank, the empty name, and
    // Prop400 and Prop40, which no class declares.
    std::vector<std::string> names = {"EXTRA", "extra", "Prop", "Prop400", "Prop3 ", "", "P",
                                      "Prop7", "PROP7", "prop39", "Prop40", "Extr", "Extras"};
    for (int i = 0; i < 40; ++i) names.push_back("pRoP" + std::to_string(i));
    for (TClass cls : {TManyProps::StaticClass(), TMoreProps::StaticClass()}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(cls->Name) + " " + name);
            EXPECT_EQ(cls->FindProperty(name), Declared(cls, name.c_str()));
        }
    }
    // TMoreProps answers with its own lower-case prop7, while TManyProps keeps Prop7 and knows
    // nothing of Extra.
    EXPECT_EQ(TMoreProps::StaticClass()->FindProperty("PROP7")->Name, "prop7");
    EXPECT_EQ(TManyProps::StaticClass()->FindProperty("PROP7")->Name, "Prop7");
    EXPECT_EQ(TManyProps::StaticClass()->FindProperty("Extra"), nullptr);
}

TEST(ObjectTest, ClassIdentityAndChain) {
    TSample s;
    EXPECT_EQ(s.ClassName(), "TSample");
    EXPECT_EQ(s.ClassParent(), TPersistent::StaticClass());
    EXPECT_TRUE(s.InheritsFrom(TObject::StaticClass()));
    // Ancestry runs one way only: a parent does not inherit from its subclass.
    EXPECT_FALSE(TPersistent::StaticClass()->InheritsFrom(TSample::StaticClass()));
}

TEST(ObjectTest, PropertiesReadWriteThroughAccessorsAndFields) {
    TSample s;
    const TPropInfo* count = TSample::StaticClass()->FindProperty("count");
    ASSERT_NE(count, nullptr);
    // Lower-case count still finds Count, and SetOrd goes through SetCount, so FCount changes.
    count->SetOrd(&s, 42);
    EXPECT_EQ(s.FCount, 42);
    EXPECT_EQ(count->GetOrd(&s), 42);
    const TPropInfo* title = TSample::StaticClass()->FindProperty("Title");
    title->SetText(&s, "hello");
    EXPECT_EQ(title->GetText(&s), "hello");
}

TEST(ObjectTest, EventsBindPublishedMethodsAndCompare) {
    TSample s;
    const TClassInfo* cls = TSample::StaticClass();
    const TPropInfo* ev = cls->FindProperty("OnChange");
    const TPublishedMethod* m = cls->FindMethod("Changed");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cls->FindMethod("cHANGED"), m) << "names are found without regard to case";
    EXPECT_EQ(cls->FindMethod("Change"), nullptr);
    // Bind pairs the published method with the instance, and SetEvent stores the pair in
    // FOnChange.
    ev->SetEvent(&s, m->Bind(&s));
    ASSERT_TRUE(s.FOnChange);
    s.FOnChange(&s);
    EXPECT_EQ(s.FChanges, 1);
    // Events compare equal only when both the instance and the method match, so Other on the same
    // instance differs.
    EXPECT_EQ(s.FOnChange, TNotifyEvent(&s, &TSample::Changed));
    EXPECT_FALSE(s.FOnChange == TNotifyEvent(&s, &TSample::Other));
    // GetEvent gives back the instance and the method's code, and FindMethodByCode maps that code
    // back to the published name.
    auto [data, code] = ev->GetEvent(&s);
    EXPECT_EQ(data, &s);
    EXPECT_EQ(cls->FindMethodByCode(code)->Name, "Changed");
    // An empty std::any clears the event.
    ev->SetEvent(&s, std::any());
    EXPECT_FALSE(s.FOnChange);
}
