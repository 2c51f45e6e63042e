// The compass picture drawn with Cairo, without antialiasing: the same background, title,
// three discs, three-layer arrow, reading and units as the gauge's own rebuild, for comparison.
#pragma once

#include <memory>

class TCairoCompass {
public:
    TCairoCompass(int width, int height);
    ~TCairoCompass();
    void Draw(double angle, int value);
    // 0x00RRGGBB of a pixel of the last picture.
    unsigned Pixel(int x, int y) const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
