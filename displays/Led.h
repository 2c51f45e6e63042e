// The LED indicator: an image control showing one lamp, lit or dark, in one of six colours.
// The twelve lamp pictures are bitmap resources of the module holding TLed, named by colour
// and state (RedLedOn, RedLedOff, ...); the LED copies the one for its state into Picture.
#pragma once

#include "platform/vcl/ExtCtrls.h"

#include <cstdint>
#include <memory>

class TStrings;

class TLed : public TImage {
    NV_CLASS(TLed, TImage)
public:
    enum LedColour : std::uint8_t { Red, Yellow, Blue, Green, Orange, White, Off };

    // Picture names are a colour name followed by one of these; built when the unit starts
    // and released when it stops.
    static AnsiString asLedOn;
    static AnsiString asLedOff;
    static AnsiString asColours[Off + 1];

    // Start values, declared as the stream defaults too so that every stored value reloads.
    static constexpr int DefDiameter = 0;
    static constexpr bool DefMultiColour = false;
    static constexpr bool DefClearLed = false;

    explicit TLed(TComponent* AOwner);
    ~TLed() override;

    // Switches the lamp. The picture is copied and the event raised when the state changes,
    // and also for a repeat when AssignOnSet or EventOnSet ask for it.
    void set(bool Value);
    bool get() const { return FState; }
    // Loads the colour's pictures and shows the one for the state (lighting the lamp first
    // when MultiColour is on); Off darkens the lamp and loads nothing.
    void setColour(LedColour Value);
    // On: the dark picture is the white lamp's, whatever the colour.
    void setClearLed(bool Value);
    // Resizes the shown bitmap to Value x Value without scaling it.
    void setDiameter(int Value);
    // The six colour names a user can choose, in order.
    void loadStringList(TStrings* list);

    int Diameter() const { return FDiameter; }
    bool MultiColour() const { return FMultiColour; }
    void setMultiColour(bool Value) { FMultiColour = Value; }
    bool ClearLed() const { return FClearLed; }
    bool State() const { return FState; }
    LedColour Colour() const { return FColour; }
    bool EventOnSet() const { return FEventOnSet; }
    void setEventOnSet(bool Value) { FEventOnSet = Value; }
    bool AssignOnSet() const { return FAssignOnSet; }
    void setAssignOnSet(bool Value) { FAssignOnSet = Value; }

    // Raised after the lamp was lit (OnSet) or darkened (OnClear), with the LED as sender.
    TNotifyEvent OnSet;
    TNotifyEvent OnClear;

    static void DeclareClass(TClassInfo& info);

private:
    static bool IsLampColour(LedColour c) { return c <= White; }
    void LoadDark();
    void ShowState();

    bool FMultiColour = DefMultiColour;
    bool FClearLed = DefClearLed;
    int FDiameter = DefDiameter;
    LedColour FColour = Red;
    std::unique_ptr<TBitmap> FBitmapOn;
    std::unique_ptr<TBitmap> FBitmapOff;
    bool FEventOnSet = false;
    bool FAssignOnSet = false;
    bool FState = false;
    HINSTANCE FInstance = nullptr;
};

// The unit's start-up and shut-down, each guarded by the unit's counter: the first
// Initialize builds TLed's name tables, the Finalize balancing it releases them. The module
// holding the unit starts it when it is loaded, and a package's unit table may start it again.
namespace Led {
void Initialize();
void Finalize();
} // namespace Led
