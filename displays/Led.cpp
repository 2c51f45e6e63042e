// The LED indicator: switching, colours, the white dark lamp, the diameter imposed on the
// shown bitmap, and the unit start-up that builds the picture names.
#include "displays/Led.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Packages.h"

NV_IMPLEMENT_CLASS_PROPS(TLed, TImage)

AnsiString TLed::asLedOn;
AnsiString TLed::asLedOff;
AnsiString TLed::asColours[TLed::Off + 1];

TLed::TLed(TComponent* AOwner) : TImage(AOwner) {
    FInstance = FindClassHInstance(TLed::StaticClass());
    SetTransparent(true);
    SetStretch(true);
    FBitmapOn = std::make_unique<TBitmap>();
    FBitmapOff = std::make_unique<TBitmap>();
    FState = false;
    setColour(FColour);
}

TLed::~TLed() = default;

void TLed::set(bool Value) {
    const bool changed = Value != FState;
    FState = Value;
    if (changed || FAssignOnSet) Picture()->Assign(FState ? FBitmapOn.get() : FBitmapOff.get());
    if (!changed && !FEventOnSet) return;
    if (FState) {
        if (OnSet) OnSet(this);
    } else if (OnClear) {
        OnClear(this);
    }
}

void TLed::setColour(LedColour Value) {
    FColour = Value;
    if (!IsLampColour(FColour)) {
        // Off, and any value beyond it, has no pictures: the lamp just goes dark.
        set(false);
        return;
    }
    FBitmapOn->LoadFromResourceName(FInstance, asColours[FColour] + asLedOn);
    LoadDark();
    if (FMultiColour) set(true);
    ShowState();
}

void TLed::setClearLed(bool Value) {
    FClearLed = Value;
    LoadDark();
    // A lit lamp keeps its picture; the new dark one shows at the next darkening.
    if (!FState) ShowState();
}

void TLed::setDiameter(int Value) {
    FDiameter = Value;
    TBitmap* shown = Picture()->Bitmap();
    shown->SetWidth(Value);
    shown->SetHeight(Value);
    Invalidate();
}

void TLed::loadStringList(TStrings* list) {
    list->Clear();
    for (int c = Red; c <= White; ++c) list->Add(asColours[c]);
}

void TLed::LoadDark() {
    if (FClearLed)
        FBitmapOff->LoadFromResourceName(FInstance, asColours[White] + asLedOff);
    else if (IsLampColour(FColour))
        FBitmapOff->LoadFromResourceName(FInstance, asColours[FColour] + asLedOff);
}

void TLed::ShowState() {
    Picture()->Assign(FState ? FBitmapOn.get() : FBitmapOff.get());
    Invalidate();
}

void TLed::DeclareClass(TClassInfo& info) {
    TClassBuilder<TLed> b(info);
    b.Integer("Diameter", &TLed::FDiameter, &TLed::setDiameter, DefDiameter);
    b.Bool("MultiColour", &TLed::FMultiColour, &TLed::FMultiColour, DefMultiColour);
    b.Bool("ClearLed", &TLed::FClearLed, &TLed::setClearLed, DefClearLed);
    b.Bool("State", &TLed::FState, &TLed::set, false);
    b.Enum("Colour", {"Red", "Yellow", "Blue", "Green", "Orange", "White", "Off"}, &TLed::FColour,
           &TLed::setColour, Red);
    b.Bool("EventOnSet", &TLed::FEventOnSet, &TLed::FEventOnSet, false);
    b.Bool("AssignOnSet", &TLed::FAssignOnSet, &TLed::FAssignOnSet, false);
    b.Event("OnSet", &TLed::OnSet, &TLed::OnSet);
    b.Event("OnClear", &TLed::OnClear, &TLed::OnClear);
}

namespace {

TUnitCounter gLedUnit;

void BuildNames() {
    TLed::asLedOn = "LedOn";
    TLed::asLedOff = "LedOff";
    const char* names[] = {"Red", "Yellow", "Blue", "Green", "Orange", "White", "Off"};
    for (int c = TLed::Red; c <= TLed::Off; ++c) TLed::asColours[c] = names[c];
}

void ReleaseNames() {
    for (int c = TLed::Off; c >= TLed::Red; --c) TLed::asColours[c].clear();
    TLed::asLedOff.clear();
    TLed::asLedOn.clear();
}

// The module holding the unit starts it when it is loaded and stops it when it is unloaded,
// as a program starts the units it contains; a package's own start-up only adds a count.
// Form files name the class, so the form reader finds it while the module is loaded.
struct TModuleStart {
    TModuleStart() {
        Led::Initialize();
        RegisterClass(TLed::StaticClass());
    }
    ~TModuleStart() {
        UnRegisterClass(TLed::StaticClass());
        Led::Finalize();
    }
} gModuleStart;

} // namespace

void Led::Initialize() { gLedUnit.Initialize(&BuildNames); }
void Led::Finalize() { gLedUnit.Finalize(&ReleaseNames); }
