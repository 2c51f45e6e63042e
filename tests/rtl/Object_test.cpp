#include "platform/rtl/ClassBuilder.h"

#include <gtest/gtest.h>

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

} // namespace

TEST(ObjectTest, ClassIdentityAndChain) {
    TSample s;
    EXPECT_EQ(s.ClassName(), "TSample");
    EXPECT_EQ(s.ClassParent(), TPersistent::StaticClass());
    EXPECT_TRUE(s.InheritsFrom(TObject::StaticClass()));
    EXPECT_FALSE(TPersistent::StaticClass()->InheritsFrom(TSample::StaticClass()));
}

TEST(ObjectTest, PropertiesReadWriteThroughAccessorsAndFields) {
    TSample s;
    const TPropInfo* count = TSample::StaticClass()->FindProperty("count");
    ASSERT_NE(count, nullptr);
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
    ev->SetEvent(&s, m->Bind(&s));
    ASSERT_TRUE(s.FOnChange);
    s.FOnChange(&s);
    EXPECT_EQ(s.FChanges, 1);
    EXPECT_EQ(s.FOnChange, TNotifyEvent(&s, &TSample::Changed));
    EXPECT_FALSE(s.FOnChange == TNotifyEvent(&s, &TSample::Other));
    auto [data, code] = ev->GetEvent(&s);
    EXPECT_EQ(data, &s);
    EXPECT_EQ(cls->FindMethodByCode(code)->Name, "Changed");
    ev->SetEvent(&s, std::any());
    EXPECT_FALSE(s.FOnChange);
}
