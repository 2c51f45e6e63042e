// The LED: switching sequences with the picture shown and the events raised after each step,
// the lamp as it looks on a form (lit and dark colours, the transparent corner, a diameter
// below the picture's size), a missing picture, form files, the colour list and the names.
#include "displays/Led.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/Lists.h"
#include "platform/vcl/Forms.h"
#include "tests/displays/LedTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ledtest;

namespace {

// One action on a fresh or running LED and what must hold right after it. The events hold only
// what this action raised. The size is the shown bitmap's width and height: 100 after a lamp
// picture was copied in, or the last diameter while a cut is still shown. A null picture skips the
// pixel comparison, which the sequences use after a cut because the shown bitmap then matches no
// lamp picture.
struct Step {
    const char* what;
    std::function<void(TLed&)> act;
    bool state;
    const char* picture; // the lamp picture Picture must hold
    int size;            // the shown bitmap's width and height
    std::vector<std::string> events;
};

// Options run before the event log is attached, so anything they raise themselves is left out of
// the first step's events.
struct Sequence {
    const char* name;
    std::function<void(TLed&)> options;
    std::vector<Step> steps;
};

// A no-op, for sequences that need no options and for the form-file case that stores the start
// values.
void None(TLed&) {}

} // namespace

// A colour is stored in one byte. The build fails if the enumeration's underlying type ever grows.
static_assert(sizeof(TLed::LedColour) == 1, "a colour is stored in one byte");

// OwnProperties lists only what TLed itself publishes, in publication order. A form reader applies
// stored values in that order, so State is applied before Colour and EventOnSet, and the events
// are attached last.
TEST(LedTest, PropertiesArePublishedInTheOrderFormsApplyThem) {
    std::vector<AnsiString> names;
    for (const TPropInfo& p : TLed::StaticClass()->OwnProperties()) names.push_back(p.Name);
    const std::vector<AnsiString> expected{"Diameter", "MultiColour", "ClearLed",
                                           "State",    "Colour",      "EventOnSet",
                                           "AssignOnSet", "OnSet",    "OnClear"};
    EXPECT_EQ(names, expected);
    // The image control's own properties come before these.
    EXPECT_TRUE(TLed::StaticClass()->FindProperty("Stretch"));
}

// A diameter of 0 means no cut, and the pictures are compared as 32-bit pixel bytes. The log is
// never attached here, so OnSet can only be empty.
TEST(LedTest, NewLedShowsTheDarkRedLampAndRaisesNothing) {
    TEventLog log;
    TLed led(nullptr);
    EXPECT_FALSE(led.get());
    EXPECT_EQ(led.Colour(), TLed::Red);
    EXPECT_TRUE(led.Transparent());
    EXPECT_TRUE(led.Stretch());
    EXPECT_EQ(led.Diameter(), 0);
    EXPECT_FALSE(led.MultiColour());
    EXPECT_FALSE(led.ClearLed());
    EXPECT_FALSE(led.EventOnSet());
    EXPECT_FALSE(led.AssignOnSet());
    EXPECT_FALSE(led.OnSet);
    EXPECT_EQ(PixelsOf(Shown(led)), PixelsOf(Lamp("REDLEDOFF")));
}

// Each sequence starts from a new LED, which begins dark and red. The data records these rules:
// with MultiColour, a colour change lights the lamp and Off darkens it on the last colour's dark
// picture. A repeated set is ignored unless AssignOnSet recopies the picture or EventOnSet raises
// the event again. ClearLed replaces only the dark picture with the white one.
TEST(LedTest, SwitchingSequences) {
    const Sequence sequences[] = {
        {"colour change while dark raises nothing", None, {
            {"green", [](TLed& l) { l.setColour(TLed::Green); }, false, "GREENLEDOFF", 100, {}},
            {"on", [](TLed& l) { l.set(true); }, true, "GREENLEDON", 100, {"Set"}},
            {"yellow while lit", [](TLed& l) { l.setColour(TLed::Yellow); }, true, "YELLOWLEDON",
             100, {}},
            {"off", [](TLed& l) { l.set(false); }, false, "YELLOWLEDOFF", 100, {"Clear"}},
        }},
        {"multicolour lights the lamp on a colour change",
         [](TLed& l) { l.setMultiColour(true); }, {
            {"blue", [](TLed& l) { l.setColour(TLed::Blue); }, true, "BLUELEDON", 100, {"Set"}},
            {"orange", [](TLed& l) { l.setColour(TLed::Orange); }, true, "ORANGELEDON", 100, {}},
            {"Off darkens", [](TLed& l) { l.setColour(TLed::Off); }, false, "ORANGELEDOFF", 100,
             {"Clear"}},
            {"Off again", [](TLed& l) { l.setColour(TLed::Off); }, false, "ORANGELEDOFF", 100, {}},
        }},
        {"repeats change nothing by default", None, {
            {"cut", [](TLed& l) { l.setDiameter(50); }, false, nullptr, 50, {}},
            {"dark again", [](TLed& l) { l.set(false); }, false, nullptr, 50, {}},
            {"on", [](TLed& l) { l.set(true); }, true, "REDLEDON", 100, {"Set"}},
            {"cut", [](TLed& l) { l.setDiameter(50); }, true, nullptr, 50, {}},
            {"on again", [](TLed& l) { l.set(true); }, true, nullptr, 50, {}},
        }},
        {"AssignOnSet copies the picture again on a repeat",
         [](TLed& l) { l.setAssignOnSet(true); }, {
            {"cut", [](TLed& l) { l.setDiameter(50); }, false, nullptr, 50, {}},
            {"dark again", [](TLed& l) { l.set(false); }, false, "REDLEDOFF", 100, {}},
        }},
        {"EventOnSet raises on every call", [](TLed& l) { l.setEventOnSet(true); }, {
            {"dark again", [](TLed& l) { l.set(false); }, false, "REDLEDOFF", 100, {"Clear"}},
            {"cut", [](TLed& l) { l.setDiameter(50); }, false, nullptr, 50, {}},
            {"dark again", [](TLed& l) { l.set(false); }, false, nullptr, 50, {"Clear"}},
            {"on", [](TLed& l) { l.set(true); }, true, "REDLEDON", 100, {"Set"}},
            {"on again", [](TLed& l) { l.set(true); }, true, "REDLEDON", 100, {"Set"}},
        }},
        {"ClearLed while dark shows the white dark lamp", None, {
            {"green", [](TLed& l) { l.setColour(TLed::Green); }, false, "GREENLEDOFF", 100, {}},
            {"clear", [](TLed& l) { l.setClearLed(true); }, false, "WHITELEDOFF", 100, {}},
            {"on", [](TLed& l) { l.set(true); }, true, "GREENLEDON", 100, {"Set"}},
            {"off", [](TLed& l) { l.set(false); }, false, "WHITELEDOFF", 100, {"Clear"}},
            {"blue", [](TLed& l) { l.setColour(TLed::Blue); }, false, "WHITELEDOFF", 100, {}},
            {"unclear", [](TLed& l) { l.setClearLed(false); }, false, "BLUELEDOFF", 100, {}},
        }},
        {"ClearLed while lit keeps the lit lamp", None, {
            {"on", [](TLed& l) { l.set(true); }, true, "REDLEDON", 100, {"Set"}},
            {"clear", [](TLed& l) { l.setClearLed(true); }, true, "REDLEDON", 100, {}},
            {"off", [](TLed& l) { l.set(false); }, false, "WHITELEDOFF", 100, {"Clear"}},
        }},
        {"ClearLed false with Off keeps the dark picture", None, {
            {"green", [](TLed& l) { l.setColour(TLed::Green); }, false, "GREENLEDOFF", 100, {}},
            {"clear", [](TLed& l) { l.setClearLed(true); }, false, "WHITELEDOFF", 100, {}},
            {"Off", [](TLed& l) { l.setColour(TLed::Off); }, false, "WHITELEDOFF", 100, {}},
            {"unclear", [](TLed& l) { l.setClearLed(false); }, false, "WHITELEDOFF", 100, {}},
            {"on", [](TLed& l) { l.set(true); }, true, "GREENLEDON", 100, {"Set"}},
        }},
        {"a diameter lasts until the next copy", None, {
            {"cut", [](TLed& l) { l.setDiameter(50); }, false, nullptr, 50, {}},
            {"grow", [](TLed& l) { l.setDiameter(150); }, false, nullptr, 150, {}},
            {"on", [](TLed& l) { l.set(true); }, true, "REDLEDON", 100, {"Set"}},
        }},
    };
    // A new log and LED for every sequence, so no state or events carry over from the sequence
    // before.
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        TEventLog log;
        TLed led(nullptr);
        seq.options(led);
        log.Attach(led);
        for (const Step& step : seq.steps) {
            SCOPED_TRACE(step.what);
            // Cleared before each action so that the comparison sees only the events of this one
            // step.
            log.Events.clear();
            step.act(led);
            EXPECT_EQ(led.get(), step.state);
            EXPECT_EQ(log.Events, step.events);
            // Shown copies the bitmap, so the checks below are unaffected by anything the LED does
            // later.
            const TShot shown = Shown(led);
            EXPECT_EQ(shown.Width(), step.size);
            EXPECT_EQ(shown.Height(), step.size);
            if (step.picture) {
                // The reference is loaded from the resources of TLed's own module, the same place
                // the LED takes its pictures from.
                EXPECT_EQ(PixelsOf(shown), PixelsOf(Lamp(step.picture)));
            }
        }
    }
}

// A cut keeps the picture's top-left pixels where they are. Sampling every 7 pixels over 50×50
// checks that no pixel moved or was scaled.
TEST(LedTest, DiameterCutsTheShownBitmapWithoutScaling) {
    TLed led(nullptr);
    const TShot full = Lamp("REDLEDOFF");
    led.setDiameter(50);
    EXPECT_EQ(led.Diameter(), 50);
    const TShot cut = Shown(led);
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 50; x += 7) ASSERT_EQ(cut.GetPixel(x, y), full.GetPixel(x, y));
    // Growing starts from the already-cut 50-pixel bitmap, not from the full picture. A point such
    // as (10,10), which lies inside both, keeps its colour.
    led.setDiameter(120);
    const TShot grown = Shown(led);
    EXPECT_EQ(grown.GetPixel(10, 10), full.GetPixel(10, 10));
    EXPECT_EQ(grown.GetPixel(110, 110), clWhite); // blank beyond what the cut kept
}

// The form's client area is 120×120 and blue, and the LED sits at (10,10) with size 100×100. At(x,
// y) therefore reads the rendered form at LED-relative coordinates.
class LedOnFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.reset(new TForm(nullptr, 0));
        form->SetClientWidth(120);
        form->SetClientHeight(120);
        form->SetColor(clBlue);
        led = new TLed(form.get());
        led->SetParent(form.get());
        led->SetBounds(10, 10, 100, 100);
    }
    TColor At(int x, int y) { return form->ClientImage()->GetPixel(10 + x, 10 + y); }
    // The sum of the three channels, from 0 to 765, used to compare the lit and dark samples.
    static int Brightness(TColor c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

    std::unique_ptr<TForm> form;
    TLed* led = nullptr;
};

// For each colour, the same lens point must be more than 100 brighter when lit than when dark.
// Each dominant channel must be at least 190 and each low channel at most 140. A channel marked
// -1, such as Orange's green, is not checked.
TEST_F(LedOnFormTest, LitLampIsBrightInItsColourAndTheCornerIsNotDrawn) {
    struct Case {
        TLed::LedColour colour;
        int r, g, b; // which channels dominate the lit lens (1), stay low (0), or either (-1)
    };
    const Case cases[] = {
        {TLed::Red, 1, 0, 0},    {TLed::Yellow, 1, 1, 0}, {TLed::Blue, 0, 0, 1},
        {TLed::Green, 0, 1, 0},  {TLed::Orange, 1, -1, 0}, {TLed::White, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // asColours is indexed by the colour enumeration, so each failure names the colour under
        // test.
        SCOPED_TRACE(TLed::asColours[c.colour]);
        led->setColour(c.colour);
        // A point of the lens below and right of the white highlight.
        const TColor dark = At(60, 62);
        led->set(true);
        const TColor lit = At(60, 62);
        // The lamp is darkened again so that the next colour's dark sample is taken from a dark
        // lamp.
        led->set(false);
        EXPECT_GT(Brightness(lit), Brightness(dark) + 100);
        const int channels[] = {GetRValue(lit), GetGValue(lit), GetBValue(lit)};
        const int wants[] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i) {
            if (wants[i] == 1) {
                EXPECT_GE(channels[i], 190) << i;
            } else if (wants[i] == 0) {
                EXPECT_LE(channels[i], 140) << i;
            }
        }
        // The picture's background (its lower-left colour) lets the form show through.
        EXPECT_EQ(At(0, 99), clBlue);
        // The top corners carry the same background colour as the lower-left one, so the form
        // shows through them too.
        EXPECT_EQ(At(0, 0), clBlue);
        EXPECT_EQ(At(99, 0), clBlue);
    }
}

// Transparency is turned off so that every pixel is the picture's own and not the form's blue.
// Stretch draws the 50×50 cut over 100×100, so control pixel (x,y) comes from cut pixel (x/2,y/2):
// for example, (99,99) maps to (49,49).
TEST_F(LedOnFormTest, SmallDiameterShowsTheTopLeftPartStretched) {
    const TShot full = Lamp("REDLEDOFF");
    led->SetTransparent(false);
    led->setDiameter(50);
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 100; x += 9)
            ASSERT_EQ(At(x, y), full.GetPixel(x / 2, y / 2)) << x << "," << y;
    // Lighting the lamp copies the full 100-pixel picture in again, so control pixels now map one
    // to one.
    led->set(true);
    const TShot lit = Lamp("REDLEDON");
    EXPECT_EQ(At(50, 50), lit.GetPixel(50, 50));
    EXPECT_EQ(At(99, 99), lit.GetPixel(99, 99));
}

// Renaming Green's entry means the resource name built for green no longer exists, so loading the
// picture throws. The colour was stored before the load, so it reads Green afterwards. The name is
// restored at once so that later tests see the real one.
TEST(LedTest, MissingPictureRaisesWithTheColourAlreadyStored) {
    TLed led(nullptr);
    const AnsiString saved = TLed::asColours[TLed::Green];
    TLed::asColours[TLed::Green] = "Teal";
    EXPECT_THROW(led.setColour(TLed::Green), EResNotFound);
    TLed::asColours[TLed::Green] = saved;
    EXPECT_EQ(led.Colour(), TLed::Green);
}

// loadStringList replaces what the list held: "Purple" is gone, and Off, though it has a name, is
// not a lamp colour. The six names follow the enumeration order.
TEST(LedTest, ColourListHoldsExactlyTheSixLampColours) {
    TStringList list;
    list.Add("Purple");
    list.Add("Off");
    TLed led(nullptr);
    led.loadStringList(&list);
    ASSERT_EQ(list.Count(), 6);
    const char* names[] = {"Red", "Yellow", "Blue", "Green", "Orange", "White"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i], names[i]);
}

// The names are statics. The balanced Initialize and Finalize pair must leave them in place, and
// setColour(Orange) still finding its picture shows that the name is intact.
TEST(LedTest, NamesAreBuiltOnceAndLastUntilTheBalancingFinalize) {
    EXPECT_EQ(TLed::asLedOn, "LedOn");
    EXPECT_EQ(TLed::asLedOff, "LedOff");
    EXPECT_EQ(TLed::asColours[TLed::Off], "Off");
    // A package's unit table starts the unit again and stops it: the names stay.
    Led::Initialize();
    Led::Finalize();
    EXPECT_EQ(TLed::asColours[TLed::Orange], "Orange");
    TLed led(nullptr);
    led.setColour(TLed::Orange);
}

namespace {

// The root for form files. DeclareClass registers LedSet and LedClear by name, which is how "OnSet
// = LedSet" in the form text finds a method.
class TLedHost : public TComponent {
    NV_CLASS(TLedHost, TComponent)
public:
    using TComponent::TComponent;
    std::vector<std::string> Events;
    void LedSet(TObject*) { Events.push_back("Set"); }
    void LedClear(TObject*) { Events.push_back("Clear"); }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TLedHost> b(info);
        b.Method("LedSet", &TLedHost::LedSet);
        b.Method("LedClear", &TLedHost::LedClear);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TLedHost, TComponent)

struct Registrar {
    // TLed itself is registered by its own module.
    Registrar() { RegisterClass(TLedHost::StaticClass()); }
} registrar;

} // namespace

// Loading sets MultiColour, State and Colour, with EventOnSet on and handlers attached, yet the
// host records nothing while loading. The stored lamp is still shown. Only a call after loading
// raises an event.
TEST(LedFormFileTest, LoadingRaisesNoEventsAndShowsTheStoredLamp) {
    TLedHost host(nullptr);
    ReadComponentFromText("object Host: TLedHost\n"
                          "  object Led1: TLed\n"
                          "    MultiColour = True\n"
                          "    State = True\n"
                          "    Colour = Blue\n"
                          "    EventOnSet = True\n"
                          "    OnSet = LedSet\n"
                          "    OnClear = LedClear\n"
                          "  end\n"
                          "end\n",
                          &host);
    auto* led = dynamic_cast<TLed*>(host.FindComponent("Led1"));
    ASSERT_NE(led, nullptr);
    EXPECT_TRUE(host.Events.empty());
    EXPECT_TRUE(led->get());
    EXPECT_EQ(PixelsOf(Shown(*led)), PixelsOf(Lamp("BLUELEDON")));
    led->set(false);
    EXPECT_EQ(host.Events, std::vector<std::string>{"Clear"});
}

// Each case writes a host holding one LED to text, reads that text into a fresh host, and compares
// every stored property.
TEST(LedFormFileTest, EveryStoredValueReloads) {
    struct Case {
        const char* what;
        std::function<void(TLed&)> change;
    };
    const Case cases[] = {
        {"start values", None},
        {"diameter 20", [](TLed& l) { l.setDiameter(20); }},
        {"multicolour", [](TLed& l) { l.setMultiColour(true); }},
        {"clear led", [](TLed& l) { l.setClearLed(true); }},
        {"lit yellow with both repeats", [](TLed& l) {
             // The colour is set before lighting, so the stored state is lit yellow. The repeat
             // options come last and add no events, since none are attached.
             l.setColour(TLed::Yellow);
             l.set(true);
             l.setEventOnSet(true);
             l.setAssignOnSet(true);
         }},
        {"colour Off", [](TLed& l) { l.setColour(TLed::Off); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both hosts are new in every case. The LED is owned by the saved host, which frees it.
        TLedHost saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        auto* original = new TLed(&saved);
        original->SetName("Led1");
        c.change(*original);
        const AnsiString text = WriteComponentToText(&saved);
        ReadComponentFromText(text, &loaded);
        auto* copy = dynamic_cast<TLed*>(loaded.FindComponent("Led1"));
        ASSERT_NE(copy, nullptr) << text;
        EXPECT_EQ(copy->Diameter(), original->Diameter());
        EXPECT_EQ(copy->MultiColour(), original->MultiColour());
        EXPECT_EQ(copy->ClearLed(), original->ClearLed());
        EXPECT_EQ(copy->get(), original->get());
        EXPECT_EQ(copy->Colour(), original->Colour());
        EXPECT_EQ(copy->EventOnSet(), original->EventOnSet());
        EXPECT_EQ(copy->AssignOnSet(), original->AssignOnSet());
    }
}
