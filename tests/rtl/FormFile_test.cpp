/*
 * Checks that components written to form text and read back keep their property values, references
 * and handlers, and that broken text gives precise errors. The classes here publish properties
 * through TClassBuilder, and the static Registrar makes them nameable in form text before any test
 * runs. Tests write with WriteComponentToText and read with ReadComponentFromText,
 * CreateComponentFromText or ReadComponentFromTree over ParseFormText. The globals gLoadedOrder
 * and gMarks record the order of Loaded calls and property sets, and each test using them clears
 * them first. Fill and ExpectSame give a round trip covering every property kind.
 */
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormText.h"
#include "platform/rtl/FormWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

// Names of components in the order their Loaded ran; TWidget::Loaded appends to it, and the
// loading-order test clears it before reading.
std::vector<AnsiString> gLoadedOrder;

// A persistent sub-object owned by value inside TWidget, reached in form text through dotted names
// such as "Font.Height".
class TFontLike : public TPersistent {
    NV_CLASS(TFontLike, TPersistent)
public:
    // Starts equal to its declared default, so an untouched font contributes no lines to the
    // written text.
    int FHeight = -11;
    AnsiString FFace = "Sans";
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TFontLike> b(info);
        // The last argument is the declared default; the tests expect a value equal to it to be
        // left out when writing.
        b.Integer("Height", &TFontLike::FHeight, &TFontLike::FHeight, -11);
        b.Text("Name", &TFontLike::FFace, &TFontLike::FFace, AnsiString("Sans"));
    }
};
NV_IMPLEMENT_CLASS_PROPS(TFontLike, TPersistent)

class TBinding : public TCollectionItem {
    // An item of TWidget's Bindings collection, written between '<' and '>' as a list of 'item ...
    // end' blocks.
    NV_CLASS(TBinding, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    AnsiString FIP;
    int FPort = 0;
    TNotifyEvent OnChange;
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TBinding> b(info);
        // No default is given; the round-trip tests expect an empty text never to be written.
        b.Text("IP", &TBinding::FIP, &TBinding::FIP);
        b.Integer("Port", &TBinding::FPort, &TBinding::FPort, 0);
        // An event on an item; the collection-twice test names a root method for it and checks
        // which item ends up holding it.
        b.Event("OnChange", &TBinding::OnChange, &TBinding::OnChange);
    }
};
NV_IMPLEMENT_ITEM_CLASS_PROPS(TBinding, TCollectionItem)

class TWidget : public TComponent {
    NV_CLASS(TWidget, TComponent)
public:
    // FBindings gets this widget as owner and TBinding as item class, so each Add returns a
    // TBinding, which Fill relies on when it casts.
    explicit TWidget(TComponent* owner) : TComponent(owner), FBindings(this, TBinding::StaticClass()) {}
    int FLeft = 0;
    // A 16-bit property; the error tests expect 70000 to be refused with the range 0 to 65535.
    Word FWord = 7;
    bool FOn = true;
    int FStyle = 1;
    int FSides = 0;
    AnsiString FCaption;
    // Starts equal to its declared default "hint", so clearing it to an empty text makes it differ
    // and be written as ''.
    AnsiString FHint = "hint";
    AnsiString FBlob;
    double FRatio = 0.5;
    int FColor = 0;
    TFontLike FFont;
    TOwnedCollection FBindings;
    TComponent* FBuddy = nullptr;
    TNotifyEvent FOnShow;
    // Flags set by SetLeft and Loaded so the loading test can see what state the component was in
    // at each point.
    bool FLoadingSeenInSetter = false;
    bool FBuddySeenAtLoaded = false;
    // Left is set through this setter during a read, so it records whether csLoading was on at
    // that moment; the loading test expects true.
    void SetLeft(int v) {
        FLeft = v;
        FLoadingSeenInSetter = ComponentState().Contains(csLoading);
    }
    TFontLike* GetFont() { return &FFont; }
    TOwnedCollection* GetBindings() { return &FBindings; }
    TComponent* GetBuddy() { return FBuddy; }
    // The reader hands over the resolved component as a TObject; the cast assumes it is a
    // TComponent, as the Buddy declaration requires.
    void SetBuddy(TObject* v) { FBuddy = static_cast<TComponent*>(v); }
    // Runs after the whole form is read; recording FBuddy here shows whether forward references
    // were already fixed when Loaded was called.
    void Loaded() override {
        TComponent::Loaded();
        gLoadedOrder.push_back(Name());
        FBuddySeenAtLoaded = FBuddy != nullptr;
    }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TWidget> b(info);
        // The setter is SetLeft rather than the field, so every read of Left passes through the
        // csLoading check.
        b.Integer("Left", &TWidget::FLeft, &TWidget::SetLeft, 0);
        b.WordProp("Small", &TWidget::FWord, &TWidget::FWord, 7);
        b.Bool("On", &TWidget::FOn, &TWidget::FOn, 1);
        // The field holds the index into the name list: 1 means stB, so Fill's FStyle = 2 writes
        // as stC, and a bare number such as "Style = 1" is refused.
        b.Enum("Style", {"stA", "stB", "stC"}, &TWidget::FStyle, &TWidget::FStyle, 1);
        // The field is a bit mask over the names in order: Fill's 5 sets bits 0 and 2, that is
        // [sdLeft, sdRight].
        b.Set("Sides", {"sdLeft", "sdTop", "sdRight"}, &TWidget::FSides, &TWidget::FSides, 0);
        b.Text("Caption", &TWidget::FCaption, &TWidget::FCaption);
        b.Text("Hint", &TWidget::FHint, &TWidget::FHint, AnsiString("hint"));
        // Written as hexadecimal between braces; the error tests expect an odd count of digits or
        // a quoted text to be refused.
        b.Binary("Blob", &TWidget::FBlob, &TWidget::FBlob);
        b.Float("Ratio", &TWidget::FRatio, &TWidget::FRatio, 0.5);
        // A Color goes through the integer names registered by Registrar, so 0xFFFFFF is written
        // as clWhite and any other value as a number.
        b.Color("Color", &TWidget::FColor, &TWidget::FColor, 0);
        // Only a getter is given: the reader fills the existing FFont through its properties, and
        // a value such as "Font = 3" is refused.
        b.Object("Font", TFontLike::StaticClass(), &TWidget::GetFont);
        // Like Font, reached through a getter; the reader fills the existing collection rather
        // than replacing it.
        b.Collection("Bindings", TOwnedCollection::StaticClass(), &TWidget::GetBindings);
        // Written as the referenced component's name and resolved by name once the form is read,
        // so it may point at a component later in the file.
        b.Component("Buddy", TComponent::StaticClass(), &TWidget::GetBuddy, &TWidget::SetBuddy);
        b.Event("OnShow", &TWidget::FOnShow, &TWidget::FOnShow);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TWidget, TComponent)

using TFireEvent = Closure<void(TObject* Sender, int Value)>;

// Reports through its handler when it is switched and when it is destroyed, as a lamp reports
// being lit and a server its end.
class TFiring : public TComponent {
    NV_CLASS(TFiring, TComponent)
public:
    explicit TFiring(TComponent* owner) : TComponent(owner) {}
    // Fires on destruction too, so a handler left assigned when a failed read frees this component
    // would call into its target during teardown.
    ~TFiring() override {
        if (OnFire) OnFire(this, -1);
    }
    bool FOn = false;
    TFireEvent OnFire;
    // Fires as soon as On is set, so a handler assigned before On is read would run inside the
    // read itself.
    void SetOn(bool v) {
        FOn = v;
        if (OnFire) OnFire(this, v);
    }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TFiring> b(info);
        // Default 0 means false, so "On = True" is always written and read through SetOn.
        b.Bool("On", &TFiring::FOn, &TFiring::SetOn, 0);
        b.Event("OnFire", &TFiring::OnFire, &TFiring::OnFire);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TFiring, TComponent)

class TTestForm : public TWidget {
    NV_CLASS(TTestForm, TWidget)
public:
    using TWidget::TWidget;
    // Counters bumped by the two published methods so tests can tell whether, and how often, a
    // handler actually ran.
    int FShown = 0;
    int FFired = 0;
    void FormShow(TObject*) { ++FShown; }
    void FormFire(TObject*, int) { ++FFired; }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TTestForm> b(info);
        // Publishing the method by name is what lets form text say "OnShow = FormShow" and have it
        // bound to this form.
        b.Method("FormShow", &TTestForm::FormShow);
        b.Method("FormFire", &TTestForm::FormFire);
        // Published for reading only, as a component shows a figure it keeps itself.
        TPropInfo shown;
        shown.Name = "Shown";
        shown.Kind = TPropKind::Integer;
        // Only a getter is supplied, with no setter, so the reader is expected to report "Shown =
        // 3" as read-only; the cast assumes o is a TTestForm.
        shown.GetOrd = [](TObject* o) -> std::int64_t { return static_cast<TTestForm*>(o)->FShown; };
        info.Props.push_back(std::move(shown));
    }
};
NV_IMPLEMENT_CLASS_PROPS(TTestForm, TWidget)

// Starts with other values than its ancestor and declares them as its defaults.
class TStyledWidget : public TWidget {
    NV_CLASS(TStyledWidget, TWidget)
public:
    // Its constructor values differ from TWidget's, and DeclareClass below declares these same
    // values as defaults, so a fresh instance writes nothing.
    explicit TStyledWidget(TComponent* owner) : TWidget(owner) {
        FOn = false;
        FStyle = 2;
    }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TStyledWidget> b(info);
        // Redeclares On and Style by the same names with new defaults; the derived-class test
        // expects the property count and order unchanged.
        b.Bool("On", &TWidget::FOn, &TWidget::FOn, 0);
        b.Enum("Style", {"stA", "stB", "stC"}, &TWidget::FStyle, &TWidget::FStyle, 2);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TStyledWidget, TWidget)

std::vector<AnsiString> gMarks;

// Notes when it is made and each mark set on it, to show the order a read does things in.
class TMarker : public TComponent {
    NV_CLASS(TMarker, TComponent)
public:
    // Logs "new" at construction, so the mark log shows where each object is made relative to the
    // property sets.
    explicit TMarker(TComponent* owner) : TComponent(owner) { gMarks.push_back("new"); }
    int FMark = 0;
    TComponent* FBuddy = nullptr;
    TNotifyEvent FOnShow;
    void SetMark(int v) {
        FMark = v;
        // Logs entries such as "R=1", combining the component's name with the value just set.
        gMarks.push_back(Name() + "=" + std::to_string(v));
    }
    TComponent* GetBuddy() { return FBuddy; }
    void SetBuddy(TObject* v) { FBuddy = static_cast<TComponent*>(v); }
    // Logs under the name of the object the method belongs to, so a handler bound to the root's
    // method logs "R shown" whichever component fires it.
    void Shown(TObject*) { gMarks.push_back(Name() + " shown"); }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TMarker> b(info);
        b.Integer("Mark", &TMarker::FMark, &TMarker::SetMark, 0);
        b.Component("Buddy", TComponent::StaticClass(), &TMarker::GetBuddy, &TMarker::SetBuddy);
        b.Event("OnShow", &TMarker::FOnShow, &TMarker::FOnShow);
        b.Method("Shown", &TMarker::Shown);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TMarker, TComponent)

struct Registrar {
    // A static object constructed before the tests run; it registers the classes the test texts
    // name after 'object Name:'.
    Registrar() {
        RegisterClasses({TWidget::StaticClass(), TTestForm::StaticClass(),
                         TStyledWidget::StaticClass(), TFiring::StaticClass(),
                         TMarker::StaticClass()});
        // The write callback names only 0xFFFFFF and returns false otherwise, so other colours
        // stay numbers; the read callback maps clWhite back to 0xFFFFFF.
        RegisterIntegerNames(
            TPropKind::Color,
            [](std::int64_t v, AnsiString& n) { return v == 0xFFFFFF ? (n = "clWhite", true) : false; },
            [](const AnsiString& n, std::int64_t& v) { return n == "clWhite" ? (v = 0xFFFFFF, true) : false; });
    }
} registrar;

// Moves every property away from its default so each one is written, with seed varying the values.
// With seed 3: FLeft is -3, FWord 60003, FColor 0xFFFFFF (odd seed, written clWhite), FBlob 43
// zero bytes then three more bytes and "3", and one binding with port 9003.
void Fill(TWidget& w, int seed) {
    w.FLeft = -seed;
    w.FWord = Word(60000 + seed);
    w.FOn = false;
    w.FStyle = 2;
    w.FSides = 5;
    // Mixes a quote, a CR LF, a control byte and a high byte with printable text, so the writer
    // has to switch between quoted runs and #nn codes.
    w.FCaption = "It's #1\r\n\x01\xff" + std::to_string(seed);
    w.FHint = "";
    // Zeros, high bytes and more than one line of hexadecimal.
    w.FBlob = AnsiString(40 + seed, '\0') + "\xff\x7fz" + std::to_string(seed);
    // 0.1 times a seed is rarely a short decimal, for example 0.30000000000000004 for seed 3, so
    // the exact comparison in ExpectSame checks that floats are written exactly.
    w.FRatio = 0.1 * seed;
    w.FColor = seed % 2 ? 0xFFFFFF : 0x123456;
    w.FFont.FHeight = 20;
    // Empty differs from the declared default "Sans", so the face is written as '' inside Font.
    w.FFont.FFace = "";
    auto* b = static_cast<TBinding*>(w.FBindings.Add());
    b->FIP = "127.0.0.1";
    b->FPort = 9000 + seed;
    // A second item left at its defaults, so the writer emits an item with no properties and the
    // reader still has to create it.
    w.FBindings.Add();
}

// Compares every field Fill sets, doubles included, with exact equality. Buddy and handlers are
// not compared here; callers check those against the copies themselves.
void ExpectSame(const TWidget& a, const TWidget& b) {
    EXPECT_EQ(a.FLeft, b.FLeft);
    EXPECT_EQ(a.FWord, b.FWord);
    EXPECT_EQ(a.FOn, b.FOn);
    EXPECT_EQ(a.FStyle, b.FStyle);
    EXPECT_EQ(a.FSides, b.FSides);
    EXPECT_EQ(a.FCaption, b.FCaption);
    EXPECT_EQ(a.FHint, b.FHint);
    EXPECT_EQ(a.FBlob, b.FBlob);
    EXPECT_EQ(a.FRatio, b.FRatio);
    EXPECT_EQ(a.FColor, b.FColor);
    EXPECT_EQ(a.FFont.FHeight, b.FFont.FHeight);
    EXPECT_EQ(a.FFont.FFace, b.FFont.FFace);
    // ASSERT rather than EXPECT, so a count mismatch stops before the loop indexes items that one
    // side lacks.
    ASSERT_EQ(a.FBindings.Count(), b.FBindings.Count());
    for (int i = 0; i < a.FBindings.Count(); ++i) {
        auto* x = static_cast<TBinding*>(a.FBindings.Items(i));
        auto* y = static_cast<TBinding*>(b.FBindings.Items(i));
        EXPECT_EQ(x->FIP, y->FIP);
        EXPECT_EQ(x->FPort, y->FPort);
    }
}

} // namespace

// Writes a filled form with a filled child, mutual Buddy references and a handler, then creates a
// new instance under a different owner from the text alone.
TEST(FormFileTest, EveryKindRoundTripsIntoAFreshOwner) {
    TTestForm form(nullptr);
    form.SetName("Form1");
    Fill(form, 3);
    form.FOnShow = TNotifyEvent(&form, &TTestForm::FormShow);
    auto* child = new TWidget(&form);
    child->SetName("Child1");
    Fill(*child, 4);
    // Each widget refers to the other, so one reference points forward in file order and can only
    // be resolved after both are made.
    child->FBuddy = &form;
    form.FBuddy = child;
    AnsiString text = WriteComponentToText(&form);
    // Prints the written text with any failure, so a mismatch can be checked against what was
    // produced.
    SCOPED_TRACE(text);

    TComponent owner(nullptr);
    // The class to make comes from the text, so the result is cast back and checked to be a
    // TTestForm owned by owner.
    TComponent* read = CreateComponentFromText(text, &owner);
    auto* copy = dynamic_cast<TTestForm*>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Owner(), &owner);
    EXPECT_EQ(copy->Name(), "Form1");
    ExpectSame(form, *copy);
    auto* childCopy = dynamic_cast<TWidget*>(copy->FindComponent("Child1"));
    ASSERT_NE(childCopy, nullptr);
    ExpectSame(*child, *childCopy);
    // The copies must point at each other, not at the originals, so references are resolved by
    // name within the new form.
    EXPECT_EQ(copy->FBuddy, childCopy);
    EXPECT_EQ(childCopy->FBuddy, copy);
    ASSERT_TRUE(copy->FOnShow);
    // Calling the read handler bumps the copy's counter, which shows it was bound to the copy
    // rather than to the form that was written.
    copy->FOnShow(copy);
    EXPECT_EQ(copy->FShown, 1);
    // Seed 3 is odd, so Fill set 0xFFFFFF and the registered name must appear in the text.
    EXPECT_NE(text.find("Color = clWhite"), AnsiString::npos);
}

TEST(FormFileTest, ValuesEqualToDeclaredDefaultsAreOmittedYetReadBack) {
    TTestForm form(nullptr);
    form.SetName("F");
    // A default-constructed form has every value equal to its declared default, so only the object
    // header and end are written.
    EXPECT_EQ(WriteComponentToText(&form), "object F: TTestForm\nend\n");
    // Changed away from the constructor values but equal to nothing declared: all stored.
    form.FCaption = "";
    form.FHint = "";
    form.FRatio = 0;
    AnsiString text = WriteComponentToText(&form);
    // The constructor value "hint" is also the declared default, so only the change to "" makes
    // Hint appear.
    EXPECT_NE(text.find("Hint = ''"), AnsiString::npos) << text;
    // 0 differs from the declared 0.5, and the expected spelling "0.0" keeps the value readable as
    // a float.
    EXPECT_NE(text.find("Ratio = 0.0"), AnsiString::npos) << text;
    EXPECT_EQ(text.find("Caption"), AnsiString::npos) << "an empty text is never stored";
    TTestForm fresh(nullptr);
    // Reads into an existing form rather than creating one; the form keeps its own class and takes
    // the text's values.
    ReadComponentFromText(text, &fresh);
    ExpectSame(form, fresh);
}

TEST(FormFileTest, RedeclaredDefaultsDecideWhatADerivedClassStores) {
    // AllProperties includes inherited ones; equal size and equal names in order show the
    // redeclaration replaced the ancestor's entries instead of adding new ones.
    const auto base = TWidget::StaticClass()->AllProperties();
    const auto derived = TStyledWidget::StaticClass()->AllProperties();
    ASSERT_EQ(base.size(), derived.size()) << "a redeclaration is not a second property";
    for (std::size_t i = 0; i < base.size(); ++i) EXPECT_EQ(base[i]->Name, derived[i]->Name);

    TStyledWidget w(nullptr);
    w.SetName("W");
    EXPECT_EQ(WriteComponentToText(&w), "object W: TStyledWidget\nend\n");
    // The ancestor's defaults are now values like any other.
    w.FOn = true;
    w.FStyle = 1;
    const AnsiString text = WriteComponentToText(&w);
    // The exact text fixes the two-space indent and the order, with FStyle 1 written by name as
    // stB.
    EXPECT_EQ(text, "object W: TStyledWidget\n  On = True\n  Style = stB\nend\n");
    TStyledWidget fresh(nullptr);
    ReadComponentFromText(text, &fresh);
    EXPECT_TRUE(fresh.FOn);
    EXPECT_EQ(fresh.FStyle, 1);
}

TEST(FormFileTest, FloatsAndTextsSurviveExactly) {
    // Includes the smallest subnormal, a huge negative value, a value with a fractional binary
    // part and both infinities; each must come back bit for bit.
    const double floats[] = {0.1, -1e300, 5e-324, 123456789.125, INFINITY, -INFINITY};
    for (double f : floats) {
        TTestForm a(nullptr), b(nullptr);
        a.FRatio = f;
        // The length argument keeps the leading NUL byte, which a plain C string would cut off,
        // giving six bytes: NUL, a, two quotes, b and 0x7f.
        a.FCaption = std::string("\0a''b\x7f", 6);
        ReadComponentFromText(WriteComponentToText(&a), &b);
        EXPECT_EQ(a.FRatio, b.FRatio);
        EXPECT_EQ(a.FCaption, b.FCaption);
    }
}

TEST(FormFileTest, LoadingHeldUntilTheWholeFormIsInThenLoadedInCreationOrder) {
    gLoadedOrder.clear();
    TTestForm form(nullptr);
    // A child made before the read, under the name Pre that the text also uses.
    auto* existing = new TWidget(&form);
    existing->SetName("Pre");
    ReadComponentFromText("object Main: TTestForm\n Left = 1\n"
                          " object A: TWidget\n  Left = 2\n  Buddy = B\n end\n"
                          " object Pre: TWidget\n  Left = 5\n end\n"
                          " object B: TWidget\n end\nend\n",
                          &form);
    // Loaded runs for the root and then for each child in the order the text lists them, Pre
    // included though it existed before the read.
    EXPECT_EQ(gLoadedOrder, (std::vector<AnsiString>{"Main", "A", "Pre", "B"}));
    EXPECT_TRUE(form.FLoadingSeenInSetter);
    auto* a = static_cast<TWidget*>(form.FindComponent("A"));
    EXPECT_TRUE(a->FLoadingSeenInSetter);
    // A's Buddy names B, which the text declares after A, yet it is already set by the time A's
    // Loaded runs.
    EXPECT_TRUE(a->FBuddySeenAtLoaded) << "references are fixed before Loaded";
    EXPECT_EQ(existing->FLeft, 5) << "a component the root made already is reused";
    // A, Pre and B: the text's Pre was matched to the existing component instead of a second one
    // being made.
    EXPECT_EQ(form.ComponentCount(), 3);
    EXPECT_FALSE(a->ComponentState().Contains(csLoading));
}

TEST(FormFileTest, MalformedFormsGiveLineNumberedErrorsAndLeaveNothingBehind) {
    // One malformed text, the line the error must be reported on and a fragment the message must
    // contain.
    struct Case {
        const char* text;
        int line;
        const char* part;
    };
    const Case cases[] = {
        {"object F: TTestForm\n  Left = ]\nend\n", 2, "Property value expected"},
        // A missing or malformed value is reported on its own line, not on the next.
        {"object F: TTestForm\n  Left = \nend\n", 2,
         "Property value expected for Left but end of line found"},
        {"object F: TTestForm\n  Left =\n  Small = 3\nend\n", 2,
         "Property value expected for Left but end of line found"},
        {"object F: TTestForm\n  Left = 2x0\n  Small = 3\nend\n", 2, "Invalid number '2x0'"},
        {"object F: TTestForm\n  Small = $FFz\nend\n", 2, "Invalid number '$FFz'"},
        {"object F: TTestForm\n  Ratio = 1.5e\nend\n", 2, "Invalid number '1.5e'"},
        {"object F: TTestForm\n  Left = -\n  Small = 3\nend\n", 2,
         "Number expected after '-' but 'Small' found"},
        {"object F: TTestForm\n  Font = 3\nend\n", 2,
         "Invalid property value for F.Font: 3 is not allowed; give its properties one by one"},
        {"object F: TTestForm\n  Caption = 'open\nend\n", 2, "Unterminated string"},
        {"object F: TTestForm\n  Left 3\nend\n", 2, "'=' expected"},
        {"object F: TTestForm\n  object X: TNoSuch\n  end\nend\n", 2,
         "Class TNoSuch not found; a form file can name only registered classes "
         "(RegisterClasses)"},
        {"object F: TTestForm\n  Bogus = 1\nend\n", 2, "Property F.Bogus does not exist"},
        {"object F: TTestForm\n  Font.Bogus = 1\nend\n", 2, "does not exist"},
        {"object F: TTestForm\n  Shown = 3\nend\n", 2, "Property F.Shown is read-only"},
        {"object F: TTestForm\n  Left = 'x'\nend\n", 2,
         "Invalid property value for F.Left: 'x' is not an integer"},
        {"object F: TTestForm\n  Blob = 'x'\nend\n", 2, "Invalid property value for F.Blob"},
        {"object F: TTestForm\n  Caption = {00}\nend\n", 2, "Invalid property value"},
        {"object F: TTestForm\n  Blob = {0}\nend\n", 2, "Odd number of hexadecimal digits"},
        {"object F: TTestForm\n  On = Maybe\nend\n", 2,
         "Invalid property value for F.On: Maybe is not True or False"},
        {"object F: TTestForm\n  Small = 70000\nend\n", 2,
         "Value 70000 out of range for F.Small (0 to 65535)"},
        {"object F: TTestForm\n  Sides = [sdLeft, sdBottom]\nend\n", 2,
         "Invalid property value for F.Sides: sdBottom is not one of sdLeft, sdTop, sdRight"},
        {"object F: TTestForm\n  Style = 1\nend\n", 2,
         "Invalid property value for F.Style: 1 is not one of stA, stB, stC"},
        {"object F: TTestForm\n  Caption = stA\nend\n", 2,
         "Invalid property value for F.Caption: stA is not a string"},
        {"object F: TTestForm\n  OnShow = NoMethod\nend\n", 2, "Method NoMethod not found"},
        {"object F: TTestForm\n\n  Buddy = Nobody\nend\n", 3, "Component Nobody not found"},
        {"object F: TTestForm\n  object A: TWidget\n  end\n  object 1: TWidget\n", 4, "Name expected"},
        {"object F: TTestForm\n  object A: TWidget\n    Left = 1\n  end\n  object B: TWidget\n"
         "    Style = stZ\n  end\nend\n", 6,
         "Invalid property value for B.Style: stZ is not one of stA, stB, stC"},
        {"object F: TOther\nend\n", 1, "does not fit"},
        {"object F: TTestForm\nend\nextra", 3, "Text after the final end"},
        {"object F: TTestForm\n  Bindings = <\n    item\n      Nope = 1\n    end>\nend\n", 4,
         "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts with a form already owning Kept, so the checks below can tell what the
        // failed read made from what was there before.
        TTestForm form(nullptr);
        auto* kept = new TWidget(&form);
        kept->SetName("Kept");
        try {
            // The file name given here is expected in the message as "Unit1.dfm, line N".
            ReadComponentFromText(c.text, &form, "Unit1.dfm");
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.Message();
            EXPECT_NE(e.Message().find("Unit1.dfm, line " + std::to_string(c.line)),
                      AnsiString::npos)
                << e.Message();
            EXPECT_NE(e.Message().find(c.part), AnsiString::npos) << e.Message();
        }
        // Only Kept may remain: everything the failed read made is gone, while what the form owned
        // before stays.
        ASSERT_EQ(form.ComponentCount(), 1) << "components made by the failed read are freed";
        EXPECT_EQ(form.Components(0), kept);
        // csLoading must be cleared even when the read throws.
        EXPECT_FALSE(form.ComponentState().Contains(csLoading));
    }
}

// A form is read from its text object by object as it is parsed, and from a kept tree as a
// whole: both set an object's properties, those written after its children too, before they
// make its children, and resolve references and handlers once everything is in. A read of the
// text that meets properties after children starts over from the tree; what it made before is
// gone, as after a failed read.
TEST(FormFileTest, PropertiesAfterChildrenAreSetBeforeTheChildrenEitherWayAFormIsRead) {
    const char* const text = "object R: TMarker\n"
                             "  Mark = 1\n"
                             "  object A: TMarker\n"
                             "    Mark = 2\n"
                             "    object B: TMarker\n"
                             "      Mark = 3\n"
                             "      OnShow = Shown\n"
                             "    end\n"
                             "    Buddy = B\n"
                             "    Mark = 4\n"
                             "  end\n"
                             "  Mark = 5\n"
                             "  object C: TMarker\n"
                             "    Buddy = A\n"
                             "  end\n"
                             "  Buddy = C\n"
                             "end\n";
    // R's marks 1 and 5 come before any child is made, and A's 2 and 4 before B is made; C, which
    // sets no Mark, is made last.
    const std::vector<AnsiString> expected{"R=1", "R=5", "new", "A=2", "A=4", "new", "B=3", "new"};
    for (const bool fromTree : {false, true}) {
        SCOPED_TRACE(fromTree ? "from the tree" : "from the text");
        // Cleared once before and once after making root, because root's constructor logs "new",
        // which the comparison must not see.
        gMarks.clear();
        TMarker root(nullptr);
        gMarks.clear();
        root.SetName("R");
        if (fromTree)
            ReadComponentFromTree(ParseFormText(text, "R.dfm"), &root, "R.dfm");
        else
            ReadComponentFromText(text, &root, "R.dfm");
        // Guards the subtraction below; only the tail is compared because the read from text may
        // log an abandoned first pass before starting over.
        ASSERT_GE(gMarks.size(), expected.size());
        EXPECT_EQ(std::vector<AnsiString>(gMarks.end() - std::ptrdiff_t(expected.size()),
                                          gMarks.end()),
                  expected);
        ASSERT_EQ(root.ComponentCount(), 3);
        auto* a = static_cast<TMarker*>(root.FindComponent("A"));
        auto* b = static_cast<TMarker*>(root.FindComponent("B"));
        auto* c = static_cast<TMarker*>(root.FindComponent("C"));
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(root.FBuddy, c);
        EXPECT_EQ(a->FBuddy, b);
        EXPECT_EQ(c->FBuddy, a);
        ASSERT_TRUE(b->FOnShow);
        b->FOnShow(b);
        // B's handler is the root's Shown method, so it logs under the root's name R rather than
        // B.
        EXPECT_EQ(gMarks.back(), "R shown");
    }
}

// A syntax error anywhere in the text is the error a read reports, whatever the read met before
// it: an object that cannot be made, a property that does not exist. It leaves nothing owned,
// and no handler is reported missing for a form that cannot be read.
TEST(FormFileTest, ASyntaxErrorAnywhereIsTheErrorReported) {
    struct Case {
        const char* text;
        int line;
        const char* part;
    };
    const Case cases[] = {
        {"object F: TTestForm\n  Left = 5\n  object A: TNoSuch\n  end\n  Caption = 'open\nend\n",
         5, "Unterminated string"},
        {"object F: TTestForm\n  OnShow = Gone\n  object A: TWidget\n    Bogus = 6\n  end\n"
         "  object B: TWidget\n    Left = ]\n  end\nend\n",
         7, "Property value expected"},
        {"object F: TTestForm\n  object A: TWidget\n    OnShow = Gone\n  end\n", 1,
         "'end' missing for object F: TTestForm"},
        {"object F: TTestForm\n  Left = 5\n  OnShow = Gone\nend\nend\n", 5,
         "Text after the final end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TTestForm form(nullptr);
        TFormReadOptions options;
        int reported = 0;
        // Counts missing-handler reports; every case names handlers that do not exist, yet none
        // may be reported for a text that fails to parse.
        options.MissingHandler = [&](const TMissingHandler&) { ++reported; };
        try {
            ReadComponentFromText(c.text, &form, "Unit1.dfm", options);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.Message();
            EXPECT_NE(e.Message().find(c.part), AnsiString::npos) << e.Message();
        }
        EXPECT_EQ(form.ComponentCount(), 0);
        EXPECT_FALSE(form.ComponentState().Contains(csLoading));
        EXPECT_EQ(reported, 0);
    }
}

// A handler the root lacks is reported, in file order, up to the error that ends a read: the
// reports come before the error, and none after it.
TEST(FormFileTest, MissingHandlersAreReportedUpToTheErrorThatEndsTheRead) {
    const char* const text = "object F: TTestForm\n  OnShow = One\n"
                             "  object A: TWidget\n    OnShow = Two\n  end\n"
                             "  object B: TWidget\n    Style = stZ\n    OnShow = Three\n  end\n"
                             "  object C: TWidget\n    OnShow = Four\n  end\n"
                             "end\n";
    TTestForm form(nullptr);
    std::vector<AnsiString> reported;
    TFormReadOptions options;
    options.MissingHandler = [&](const TMissingHandler& m) { reported.push_back(m.Method); };
    try {
        ReadComponentFromText(text, &form, "Unit1.dfm", options);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Line(), 7);
        EXPECT_EQ(reported, (std::vector<AnsiString>{"One", "Two"})) << e.Message();
    }
    EXPECT_EQ(form.ComponentCount(), 0);
}

// A broken file is reported where the developer must look: the object whose 'end' is missing
// and the line it begins on, a text without quotes on its own line, and for a misspelt name the
// names that come nearest.
TEST(FormFileTest, ErrorsPointAtTheirCauseAndSuggestTheNearestName) {
    struct Case {
        const char* what;
        const char* text;
        int line;
        const char* message;
    };
    // A description for the trace, the text, the expected line and an exact part of the message.
    const Case cases[] = {
        {"missing end of a child that is followed by another",
         "object F: TTestForm\n  Left = 1\n  object A: TWidget\n    Left = 2\n"
         "  object B: TWidget\n    Left = 3\n  end\nend\n",
         3, "'end' missing for object A: TWidget, which begins on line 3"},
        {"missing end of the last child",
         "object F: TTestForm\n  object A: TWidget\n  end\n  object B: TWidget\n"
         "    Left = 3\nend\n",
         4, "'end' missing for object B: TWidget, which begins on line 4"},
        {"missing end of a child, nothing indented",
         "object F: TTestForm\nobject A: TWidget\nLeft = 3\nend\n", 1,
         "'end' missing for object F: TTestForm, which begins on line 1"},
        {"missing final end", "object F: TTestForm\n  Left = 1\n", 1,
         "'end' missing for object F: TTestForm, which begins on line 1"},
        {"unquoted text of two words",
         "object F: TTestForm\n  Caption = Station Log\n  Left = 1\nend\n", 2,
         "Unquoted text for Caption: texts are written in quotes, Caption = 'Station Log'"},
        {"unquoted text of one word", "object F: TTestForm\n  Caption = Station\nend\n", 2,
         "F.Caption: Station is not a string; texts are written in quotes: 'Station'"},
        {"unquoted text beginning with a number",
         "object F: TTestForm\n  Caption = 2 stations\n  Left = 1\nend\n", 2,
         "Unquoted text for Caption: texts are written in quotes, Caption = '2 stations'"},
        {"two values on a line", "object F: TTestForm\n  Caption = 'a' 'b'\nend\n", 2,
         "a string after the value of Caption; one property a line"},
        {"misspelt property", "object F: TTestForm\n  object A: TWidget\n    Captoin = 'x'\n"
                              "  end\nend\n",
         3, "Property A.Captoin does not exist; did you mean Caption?"},
        {"misspelt property of a persistent", "object F: TTestForm\n  Font.Hieght = 3\nend\n", 2,
         "Property F.Font.Hieght does not exist; did you mean Height?"},
        {"misspelt persistent", "object F: TTestForm\n  Fnot.Height = 3\nend\n", 2,
         "Property F.Fnot.Height does not exist; did you mean Font?"},
        {"property nothing is near", "object F: TTestForm\n  Zzzzzz = 3\nend\n", 2,
         "Property F.Zzzzzz does not exist\n"},
        {"misspelt enumeration value",
         "object F: TTestForm\n  object A: TWidget\n    Style = stD\n  end\nend\n", 3,
         "Invalid property value for A.Style: stD is not one of stA, stB, stC; "
         "did you mean stA, stB or stC?"},
        {"misspelt set element", "object F: TTestForm\n  Sides = [sdLeft, sdTpo]\nend\n", 2,
         "sdTpo is not one of sdLeft, sdTop, sdRight; did you mean sdTop?"},
        {"misspelt boolean", "object F: TTestForm\n  On = Ture\nend\n", 2,
         "Ture is not True or False; did you mean True?"},
        {"misspelt class", "object F: TTestForm\n  Left = 1\n  object A: TWidgit\n  end\nend\n",
         3, "Class TWidgit not found; a form file can name only registered classes "
            "(RegisterClasses); did you mean TWidget?"},
        {"misspelt handler", "object F: TTestForm\n  OnShow = FromShow\nend\n", 2,
         "Method FromShow not found in TTestForm; did you mean FormShow?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTestForm form(nullptr);
        try {
            ReadComponentFromText(c.text, &form, "Unit1.dfm");
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.Message();
            // The appended newline lets a case require that its fragment ends the message.
            const AnsiString message = e.Message() + "\n";
            // rfind from position 0 matches only at the start, so this checks that the message
            // begins with the file name and line.
            EXPECT_EQ(message.rfind("Error reading Unit1.dfm, line " + std::to_string(c.line) +
                                    ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), AnsiString::npos) << message;
        }
        EXPECT_EQ(form.ComponentCount(), 0);
    }
}

// No component calls into the form while the form is read, nor while a failed read tears down
// what it made: the form's handlers are assigned once the form is in.
TEST(FormFileTest, TheFormsHandlersWaitUntilTheFormIsIn) {
    struct Case {
        const char* text;
        bool reads;
    };
    // Each text with whether it should read; A's FormFire would bump the form's counter if it ever
    // ran.
    const Case cases[] = {
        {"object F: TTestForm\n  object A: TFiring\n    OnFire = FormFire\n    On = True\n"
         "  end\nend\n",
         true},
        // Fails after A has its handler named: tearing A down must not reach the form.
        {"object F: TTestForm\n  object A: TFiring\n    OnFire = FormFire\n  end\n"
         "  Bogus = 1\nend\n",
         false},
        // Fails while the handlers are assigned: A's, assigned first, is taken back.
        {"object F: TTestForm\n  object A: TFiring\n    OnFire = FormFire\n  end\n"
         "  OnShow = FormFire\nend\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TTestForm form(nullptr);
        try {
            ReadComponentFromText(c.text, &form, "Unit1.dfm");
            EXPECT_TRUE(c.reads);
        } catch (const EReadError& e) {
            EXPECT_FALSE(c.reads) << e.Message();
        }
        // TFiring fires when On is set and when it is destroyed, so any call into the form during
        // the read or during the teardown of a failed read raises this above 0.
        EXPECT_EQ(form.FFired, 0) << "a handler ran before the form was in";
        if (!c.reads) continue;
        auto* a = static_cast<TFiring*>(form.FindComponent("A"));
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->FOn);
        // After the read the handler is in place, so switching A fires FormFire once.
        a->SetOn(false);
        EXPECT_EQ(form.FFired, 1) << "the handler is assigned once the form is in";
        // Cleared so A's destructor, which fires whenever OnFire is set, does not call into the
        // form as it is destroyed.
        a->OnFire = nullptr;
    }
}

// A collection given twice frees the items of the first: a handler named for one of them is
// never assigned to the freed item (AddressSanitizer sees the write), and the second's is.
TEST(FormFileTest, ACollectionGivenTwiceKeepsOnlyTheSecond) {
    TTestForm form(nullptr);
    ReadComponentFromText("object F: TTestForm\n"
                          "  Bindings = <\n    item\n      Port = 1\n      OnChange = FormShow\n"
                          "    end>\n"
                          "  Bindings = <\n    item\n      Port = 2\n    end\n"
                          "    item\n      OnChange = FormShow\n    end>\nend\n",
                          &form);
    ASSERT_EQ(form.FBindings.Count(), 2);
    auto* first = static_cast<TBinding*>(form.FBindings.Items(0));
    auto* second = static_cast<TBinding*>(form.FBindings.Items(1));
    // The first item now holds the second list's values, port 2, and no handler, because the
    // handler the first list named was not carried over.
    EXPECT_EQ(first->FPort, 2);
    EXPECT_FALSE(first->OnChange);
    ASSERT_TRUE(second->OnChange);
    second->OnChange(second);
    EXPECT_EQ(form.FShown, 1);
}

// A previewer reads a form whose own class it does not have: the root takes the file's
// properties whatever class the file names, and each handler it lacks is passed on, left
// unassigned. Without the options the same file is refused.
TEST(FormFileTest, APreviewReadsAFormWithoutItsClass) {
    const char* const text = "object Other: TSomeoneElsesForm\n  Left = 4\n  OnShow = Shown\n"
                             "  object A: TWidget\n    OnShow = FormShow\n  end\n"
                             "  object B: TWidget\n    OnShow = Shown\n  end\nend\n";
    {
        TWidget root(nullptr);
        // Without options the class mismatch throws, and nothing is left under the root.
        EXPECT_THROW(ReadComponentFromText(text, &root, "Other.dfm"), EReadError);
        EXPECT_EQ(root.ComponentCount(), 0);
    }
    TWidget root(nullptr);
    std::vector<std::tuple<AnsiString, AnsiString, int>> missing;
    TFormReadOptions options;
    // Lets the root take the file's properties whatever root class the file names.
    options.AnyRootClass = true;
    options.MissingHandler = [&](const TMissingHandler& m) {
        missing.emplace_back(m.Method, m.Event, m.Line);
    };
    ReadComponentFromText(text, &root, "Other.dfm", options);
    EXPECT_EQ(root.FLeft, 4);
    EXPECT_FALSE(root.FOnShow);
    ASSERT_EQ(root.ComponentCount(), 2);
    EXPECT_FALSE(static_cast<TWidget*>(root.Components(0))->FOnShow);
    // Each report gives the method name, the event as component name and property, and the line
    // where the handler is named.
    EXPECT_EQ(missing, (std::vector<std::tuple<AnsiString, AnsiString, int>>{
                           {"Shown", "Other.OnShow", 3},
                           {"FormShow", "A.OnShow", 5},
                           {"Shown", "B.OnShow", 8}}));
}

TEST(FormFileTest, FailedCreationLeavesNothingOwned) {
    TComponent owner(nullptr);
    EXPECT_THROW(CreateComponentFromText("object F: TTestForm\n object A: TWidget\n end\n"
                                         " Left = x\nend\n",
                                         &owner),
                 EReadError);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_THROW(CreateComponentFromText("object F: TUnknown\nend\n", &owner), EReadError);
}

TEST(FormFileTest, QuotingEscapesEveryByteThatIsNotPrintable) {
    // An empty text is written as a pair of quotes; a quote inside is doubled, CR and LF become
    // #13#10 outside the quotes, and a lone high byte is written as #255 with no quotes at all.
    EXPECT_EQ(QuoteFormText(""), "''");
    EXPECT_EQ(QuoteFormText("It's #1"), "'It''s #1'");
    EXPECT_EQ(QuoteFormText("a\r\nb"), "'a'#13#10'b'");
    EXPECT_EQ(QuoteFormText("\xff"), "#255");
}
