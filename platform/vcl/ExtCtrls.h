// Extra controls: TImage (shows a picture: stretched, centred or transparent), TTimer (a
// component that fires OnTimer on the main thread every Interval milliseconds), TPanel and
// TBevel.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Forms.h"

#include <cstdint>
#include <memory>

class TImage : public TGraphicControl {
    NV_CLASS(TImage, TGraphicControl)
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    // Assigning to the picture repaints the image.
    TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(TObject* value);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    // Leaves out the pixels of the bitmap's transparent colour (its bottom-left pixel).
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    // Sizes the control to the picture whenever the picture changes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    static void DeclareClass(TClassInfo& info);

protected:
    void Paint() override;

private:
    void PictureChanged(TObject* Sender);
    TRect DestRect() const;
    std::unique_ptr<TPicture> FPicture;
    bool FStretch = false;
    bool FTransparent = false;
    bool FCenter = false;
    bool FAutoSize = false;
};

// Fires on the main thread. An interval of 0 never fires; enabling, and changing the
// interval or the handler, starts a new full period.
class TTimer : public TComponent {
    NV_CLASS(TTimer, TComponent)
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal value);
    TNotifyEvent OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent value);

    void Loaded() override;

    static void DeclareClass(TClassInfo& info);

private:
    void UpdateTimer();
    void StopTimer();
    void Fire();
    bool FEnabled = true;
    Cardinal FInterval = 1000;
    TNotifyEvent FOnTimer;
    TLoopEntry FTimerId;
    // What the running period's callback reaches; null once the timer stops.
    std::shared_ptr<TTimer*> FSlot;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TCustomControl {
    NV_CLASS(TPanel, TCustomControl)
public:
    explicit TPanel(TComponent* AOwner);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value) { FBevelOuter = value; Invalidate(); }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value) { FBevelInner = value; Invalidate(); }

    static void DeclareClass(TClassInfo& info);

protected:
    void Paint() override;

private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
};
