// Forms read from resources are parsed once and what a read looked up is kept: every later
// window must still come out as the form, the classes and the value names say today.
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormText.h"
#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A form class of this program whose form resource the tests place themselves.
class TPlacedForm : public TComponent {
    NV_CLASS(TPlacedForm, TComponent)
public:
    explicit TPlacedForm(TComponent* AOwner) : TComponent(AOwner) {
        InitInheritedComponent(this, TPlacedForm::StaticClass());
    }

protected:
    TPlacedForm(TComponent* AOwner, int) : TComponent(AOwner) {}
};
NV_IMPLEMENT_CLASS(TPlacedForm, TComponent)

// Built from its ancestor's form, with Tag declared again: its own setter doubles the value.
class TPlacedChild : public TPlacedForm {
    NV_CLASS(TPlacedChild, TPlacedForm)
public:
    explicit TPlacedChild(TComponent* AOwner) : TPlacedForm(AOwner, 0) {
        InitInheritedComponent(this, TPlacedChild::StaticClass());
    }
    void SetDoubledTag(int value) { SetTag(2 * value); }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TPlacedChild> b(info);
        b.Integer("Tag", &TPlacedChild::GetTag, &TPlacedChild::SetDoubledTag, 0);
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

int TagOf(TComponent* owner, bool child) {
    TComponent* built = child ? new TPlacedChild(owner) : new TPlacedForm(owner);
    return built->Tag();
}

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

} // namespace
