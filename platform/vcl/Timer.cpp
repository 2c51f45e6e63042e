// TTimer: a component that fires OnTimer on the main thread every Interval milliseconds,
// through the main loop's periodic timers.
#include "platform/vcl/ExtCtrls.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/MainLoop.h"

NV_IMPLEMENT_CLASS_PROPS(TTimer, TComponent)

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() { StopTimer(); }

void TTimer::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(Cardinal value) {
    if (value == FInterval) return;
    FInterval = value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent value) {
    FOnTimer = value;
    UpdateTimer();
}

void TTimer::Loaded() {
    TComponent::Loaded();
    UpdateTimer();
}

// A form file sets Enabled, Interval and OnTimer one by one; the timer starts once they are
// all in, in Loaded.
void TTimer::UpdateTimer() {
    StopTimer();
    if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning)) return;
    if (!FEnabled || FInterval == 0 || !FOnTimer) return;
    // The loop may already have picked this period's callback when a handler earlier in the
    // same pass stops or frees the timer; the shared slot, cleared on stop, keeps it from
    // reaching a stopped or freed timer.
    FSlot = std::make_shared<TTimer*>(this);
    FTimerId = MainLoop().Timer(FInterval, [slot = FSlot] {
        if (TTimer* timer = *slot) timer->Fire();
    });
}

void TTimer::StopTimer() {
    if (FSlot) *FSlot = nullptr;
    FSlot.reset();
    FTimerId.Reset();
}

void TTimer::Fire() {
    if (FOnTimer) FOnTimer(this);
}

void TTimer::DeclareClass(TClassInfo& info) {
    TClassBuilder<TTimer> b(info);
    b.Bool("Enabled", &TTimer::Enabled, &TTimer::SetEnabled, 1);
    b.Integer("Interval", &TTimer::Interval, &TTimer::SetInterval, 1000);
    b.Event("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer);
}
