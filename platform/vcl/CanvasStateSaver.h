// TCanvasStateSaver: keeps a canvas's pen, brush, font, clip and origin while a drawing step
// runs and puts them back when the step's scope ends, however it ends.
#pragma once

#include "platform/vcl/Canvas.h"

class TCanvasStateSaver {
public:
    explicit TCanvasStateSaver(TCanvas& canvas);
    ~TCanvasStateSaver();
    TCanvasStateSaver(const TCanvasStateSaver&) = delete;
    TCanvasStateSaver& operator=(const TCanvasStateSaver&) = delete;

private:
    TCanvas& FCanvas;
    TPen FPen;
    TBrush FBrush;
    TFont FFont;
    // Clip and origin belong to the canvas's placement on its surface, so the surface is kept
    // with them.
    TBitmap* FSurface;
    TPoint FOrigin;
    TRect FClip;
    bool FHasClip;
};
