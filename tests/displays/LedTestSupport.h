// Helpers for the LED tests: the lamp pictures as the module holding TLed carries them, and a
// recorder of OnSet and OnClear.
#pragma once

#include "displays/Led.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ledtest {

// A copy of a bitmap that keeps it as it is now.
struct TShot {
    std::unique_ptr<TBitmap> Bitmap = std::make_unique<TBitmap>();
    int Width() const { return Bitmap->Width(); }
    int Height() const { return Bitmap->Height(); }
    TColor GetPixel(int x, int y) const { return Bitmap->GetPixel(x, y); }
};

inline std::vector<std::uint8_t> PixelsOf(const TShot& shot) {
    return shot.Bitmap->SaveToBytes(32);
}

// The named picture loaded straight from the resources of TLed's module.
inline TShot Lamp(const char* name) {
    TShot shot;
    shot.Bitmap->LoadFromResourceName(FindClassHInstance(TLed::StaticClass()), name);
    return shot;
}

// The bitmap the LED shows now.
inline TShot Shown(TLed& led) {
    TShot shot;
    shot.Bitmap->Assign(led.Picture()->Bitmap());
    return shot;
}

struct TEventLog : TObject {
    std::vector<std::string> Events;
    void Set(TObject*) { Events.push_back("Set"); }
    void Clear(TObject*) { Events.push_back("Clear"); }
    void Attach(TLed& led) {
        led.OnSet = TNotifyEvent(this, &TEventLog::Set);
        led.OnClear = TNotifyEvent(this, &TEventLog::Clear);
    }
};

} // namespace ledtest
