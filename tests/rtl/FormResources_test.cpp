// Forms read from resources are parsed once and what a read looked up is kept: every later
// window must still come out as the form, the classes, the class registry and the value names
// say today.
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormText.h"
#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A part a placed form holds, with an event the form's methods are bound to.
class TPlacedPart : public TComponent {
    NV_CLASS(TPlacedPart, TComponent)
public:
    using TComponent::TComponent;
    TNotifyEvent OnDone;
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TPlacedPart> b(info);
        b.Event("OnDone", &TPlacedPart::OnDone, &TPlacedPart::OnDone);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TPlacedPart, TComponent)

// Another class of the same name, registered in the first one's place.
class TSameNamedPart : public TComponent {
    NV_CLASS(TSameNamedPart, TComponent)
public:
    using TComponent::TComponent;
};
TClass TSameNamedPart::StaticClass() {
    static const TClassInfo info{"TPlacedPart", TComponent::StaticClass(),
                                 nv_detail::CreatorFor<TSameNamedPart>()};
    return &info;
}

// A form class of this program whose form resource the tests place themselves. Its method
// Done says which class's method ran.
class TPlacedForm : public TComponent {
    NV_CLASS(TPlacedForm, TComponent)
public:
    explicit TPlacedForm(TComponent* AOwner) : TComponent(AOwner) {
        InitInheritedComponent(this, TPlacedForm::StaticClass());
    }
    AnsiString DoneBy;
    void Done(TObject*) { DoneBy = "form"; }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TPlacedForm> b(info);
        b.Method("Done", &TPlacedForm::Done);
    }

protected:
    TPlacedForm(TComponent* AOwner, int) : TComponent(AOwner) {}
};
NV_IMPLEMENT_CLASS_PROPS(TPlacedForm, TComponent)

// Built from its ancestor's form, with Tag declared again (its own setter doubles the value)
// and a Done of its own.
class TPlacedChild : public TPlacedForm {
    NV_CLASS(TPlacedChild, TPlacedForm)
public:
    explicit TPlacedChild(TComponent* AOwner) : TPlacedForm(AOwner, 0) {
        InitInheritedComponent(this, TPlacedChild::StaticClass());
    }
    void SetDoubledTag(int value) { SetTag(2 * value); }
    void ChildDone(TObject*) { DoneBy = "child"; }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TPlacedChild> b(info);
        b.Integer("Tag", &TPlacedChild::GetTag, &TPlacedChild::SetDoubledTag, 0);
        b.Method("Done", &TPlacedChild::ChildDone);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TPlacedChild, TPlacedForm)

// The form resource TPLACEDFORM of this program, its bytes always in the same place, as a
// module loaded again where it was before has them.
class TPlacedResource {
public:
    explicit TPlacedResource(const char* form) {
        std::strncpy(FText, form, sizeof FText - 1);
        FTable[0] = {"RCDATA", "TPLACEDFORM", reinterpret_cast<const unsigned char*>(FText),
                     std::strlen(FText)};
        RegisterModuleResources(FTable, FTable, 1);
    }
    ~TPlacedResource() { UnregisterModuleResources(FTable, FTable); }

private:
    static inline char FText[128];
    static inline TResourceData FTable[1];
};

TPlacedForm* Build(TComponent* owner, bool child) {
    return child ? new TPlacedChild(owner) : new TPlacedForm(owner);
}

int TagOf(TComponent* owner, bool child) { return Build(owner, child)->Tag(); }

TEST(FormResourcesTest, AFormReplacedInItsPlaceIsReadAfresh) {
    const struct Case {
        const char* form;
        int tag;
    } cases[] = {
        {"object Placed: TPlacedForm\n  Tag = 1\nend\n", 1},
        {"object Placed: TPlacedForm\n  Tag = 1\nend\n", 1},
        {"object Placed: TPlacedForm\n  Tag = 2\nend\n", 2},
        {"object Placed: TPlacedForm\n  Tag = 33\nend\n", 33},
        {"object Placed: TPlacedForm\n  Tag = 1\nend\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        TPlacedResource resource(c.form);
        TComponent owner(nullptr);
        EXPECT_EQ(TagOf(&owner, false), c.tag);
        EXPECT_EQ(TagOf(&owner, false), c.tag) << "read again as kept";
    }
}

// What one class's read of a form found is not taken for another class reading the same form.
TEST(FormResourcesTest, AKeptFormReadIntoAnotherClassUsesThatClassesProperties) {
    TPlacedResource resource("object Placed: TPlacedForm\n  Tag = 5\nend\n");
    const struct Case {
        bool child;
        int tag;
    } builds[] = {{false, 5}, {true, 10}, {false, 5}, {true, 10}, {true, 10}};
    TComponent owner(nullptr);
    for (const Case& c : builds) {
        SCOPED_TRACE(c.child ? "child" : "form");
        EXPECT_EQ(TagOf(&owner, c.child), c.tag);
    }
}

// A value written as a name is converted as the names are registered when the window is built.
TEST(FormResourcesTest, KeptValuesFollowTheRegisteredNames) {
    TPlacedResource resource("object Placed: TPlacedForm\n  Tag = Answer\nend\n");
    const std::vector<std::pair<std::int64_t, int>> answers = {{42, 42}, {42, 42}, {7, 7}, {0, 0}};
    TComponent owner(nullptr);
    for (const auto& [answer, tag] : answers) {
        SCOPED_TRACE(answer);
        RegisterIntegerNames(TPropKind::Integer, nullptr,
                             [answer](const AnsiString& name, std::int64_t& value) {
                                 return name == "Answer" ? (value = answer, true) : false;
                             });
        EXPECT_EQ(TagOf(&owner, false), tag);
        EXPECT_EQ(TagOf(&owner, false), tag) << "read again as kept";
    }
    RegisterIntegerNames(TPropKind::Integer, nullptr, nullptr);
}

// A handler named in a part's event is the method of the class of the form being built, not of
// the class whose read found it first.
TEST(FormResourcesTest, AKeptFormBindsTheMethodsOfTheClassItIsReadInto) {
    RegisterClass(TPlacedPart::StaticClass());
    TPlacedResource resource("object Placed: TPlacedForm\n  object Part: TPlacedPart\n"
                             "    OnDone = Done\n  end\nend\n");
    const struct Case {
        bool child;
        const char* doneBy;
    } builds[] = {{false, "form"}, {true, "child"}, {false, "form"}, {true, "child"}};
    TComponent owner(nullptr);
    for (const Case& c : builds) {
        SCOPED_TRACE(c.child ? "child" : "form");
        TPlacedForm* built = Build(&owner, c.child);
        auto* part = dynamic_cast<TPlacedPart*>(built->FindComponent("Part"));
        ASSERT_NE(part, nullptr);
        ASSERT_TRUE(part->OnDone);
        part->OnDone(part);
        EXPECT_EQ(built->DoneBy, c.doneBy);
    }
    UnRegisterClass(TPlacedPart::StaticClass());
}

// A part is created of the class registered under its name when the window is built: another
// class registered in its place is taken, and none registered fails as the read of any form
// naming an unknown class does.
TEST(FormResourcesTest, KeptPartsFollowTheRegisteredClasses) {
    TPlacedResource resource(
        "object Placed: TPlacedForm\n  object Part: TPlacedPart\n  end\nend\n");
    const struct Case {
        const char* what;
        TClass registered; // null: none
    } steps[] = {
        {"the part's own class", TPlacedPart::StaticClass()},
        {"another class of that name", TSameNamedPart::StaticClass()},
        {"none", nullptr},
        {"the part's own class again", TPlacedPart::StaticClass()},
    };
    TComponent owner(nullptr);
    for (const Case& c : steps) {
        SCOPED_TRACE(c.what);
        UnRegisterClass(TPlacedPart::StaticClass());
        UnRegisterClass(TSameNamedPart::StaticClass());
        if (c.registered) RegisterClass(c.registered);
        for (int build = 0; build < 2; ++build) {
            if (!c.registered) {
                try {
                    Build(&owner, false);
                    ADD_FAILURE() << "built without a class for its part";
                } catch (const EReadError& e) {
                    EXPECT_NE(e.Message().find("Class TPlacedPart not found"), AnsiString::npos)
                        << e.Message();
                }
                continue;
            }
            TComponent* part = Build(&owner, false)->FindComponent("Part");
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->ClassType(), c.registered);
        }
    }
    UnRegisterClass(TPlacedPart::StaticClass());
}

} // namespace
