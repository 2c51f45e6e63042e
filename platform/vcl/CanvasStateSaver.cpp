// TCanvasStateSaver: copies the canvas's tools and placement in, and back out at scope end.
#include "platform/vcl/CanvasStateSaver.h"

TCanvasStateSaver::TCanvasStateSaver(TCanvas& canvas)
    : FCanvas(canvas), FSurface(canvas.FSurface), FOrigin(canvas.FOrigin), FClip(canvas.FClip),
      FHasClip(canvas.FHasClip) {
    FPen.Assign(canvas.Pen());
    FBrush.Assign(canvas.Brush());
    FFont.Assign(canvas.Font());
}

TCanvasStateSaver::~TCanvasStateSaver() {
    FCanvas.SetPen(&FPen);
    FCanvas.SetBrush(&FBrush);
    FCanvas.SetFont(&FFont);
    FCanvas.SetSurface(FSurface, FOrigin, FHasClip ? &FClip : nullptr);
}
