// Median-cut colour reduction with a deterministic split order and nearest-colour mapping.

#include "resources/generator/Quantize.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace art {

namespace {

// One distinct colour and the number of pixels that have it.
struct Weighted {
    std::array<int, 3> c;
    long count;
};

struct Box {
    std::vector<Weighted> colours;
    // Returns the channel (0 red, 1 green, 2 blue) with the widest spread in this box and writes
    // that spread to range. A tie keeps the lower channel because the comparison is strict.
    int Axis(int& range) const
    {
        int best = 0;
        range = -1;
        for (int a = 0; a < 3; ++a) {
            int lo = 255, hi = 0;
            for (const Weighted& w : colours) {
                lo = std::min(lo, w.c[a]);
                hi = std::max(hi, w.c[a]);
            }
            if (hi - lo > range) {
                range = hi - lo;
                best = a;
            }
        }
        return best;
    }
    long Count() const
    {
        long n = 0;
        for (const Weighted& w : colours)
            n += w.count;
        return n;
    }
};

// Picks the box whose widest side, weighted by how many pixels it covers, is largest.
int BoxToSplit(const std::vector<Box>& boxes)
{
    // Boxes with fewer than two colours are skipped. Because the comparison is strict and starts
    // from 0, ties go to the earlier box and a zero score never wins. It returns -1 when nothing
    // can be split, which ends the loop in Quantize.
    int best = -1;
    double bestScore = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].colours.size() < 2)
            continue;
        int range = 0;
        boxes[i].Axis(range);
        double score = static_cast<double>(range) * static_cast<double>(boxes[i].Count());
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void Split(std::vector<Box>& boxes, int index)
{
    Box& box = boxes[static_cast<std::size_t>(index)];
    int range = 0;
    int axis = box.Axis(range);
    // Colours are sorted along the chosen channel, with ties broken by the whole colour, so the
    // order and the cut are the same on every run.
    std::sort(box.colours.begin(), box.colours.end(), [axis](const Weighted& a, const Weighted& b) {
        if (a.c[axis] != b.c[axis])
            return a.c[axis] < b.c[axis];
        return a.c < b.c;
    });
    // The cut falls after the first colour at which the running count reaches half the box's
    // pixels. Since i stops at size-2, both halves keep at least one colour. For example, counts
    // 1, 1, 10 give half 6 and the cut ends at 2, leaving {1, 1} and {10}.
    long half = box.Count() / 2, seen = 0;
    std::size_t cut = 1;
    for (std::size_t i = 0; i + 1 < box.colours.size(); ++i) {
        seen += box.colours[i].count;
        cut = i + 1;
        if (seen >= half)
            break;
    }
    // The upper half is appended and the lower half stays in place, so the indices of earlier
    // boxes do not change.
    Box upper{std::vector<Weighted>(box.colours.begin() + static_cast<long>(cut), box.colours.end())};
    box.colours.resize(cut);
    boxes.push_back(std::move(upper));
}

// A count-weighted average, rounded to nearest by adding n/2 before the integer division. For
// example, a sum of 5 over n = 2 gives 3.
Rgb8 Mean(const Box& box)
{
    long sum[3] = {0, 0, 0};
    long n = box.Count();
    for (const Weighted& w : box.colours)
        for (int a = 0; a < 3; ++a)
            sum[a] += w.c[a] * w.count;
    auto avg = [n](long s) { return static_cast<std::uint8_t>((s + n / 2) / n); };
    return {avg(sum[0]), avg(sum[1]), avg(sum[2])};
}

// Squared distance in integers, so comparisons involve no rounding.
int Distance(Rgb8 a, Rgb8 b)
{
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

std::vector<Rgb8> ToRgb8(const Raster& raster)
{
    std::vector<Rgb8> out;
    out.reserve(static_cast<std::size_t>(raster.Width()) * raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            out.push_back(ToRgb8(raster.At(x, y)));
    return out;
}

IndexedImage Quantize(int width, int height, const std::vector<Rgb8>& pixels,
                      std::optional<Rgb8> reserved)
{
    // The reserved colour is left out of the histogram. std::map orders the entries by colour, so
    // the first box is built the same way every run.
    std::map<std::array<int, 3>, long> histogram;
    for (const Rgb8& p : pixels)
        if (!reserved || !(p == *reserved))
            ++histogram[{p.r, p.g, p.b}];
    std::vector<Box> boxes(1);
    for (const auto& [c, n] : histogram)
        boxes[0].colours.push_back({c, n});
    // With a reserved colour, index 0 is taken, leaving 255 entries for the boxes.
    const std::size_t first = reserved ? 1 : 0;
    for (int index; boxes.size() < 256 - first && (index = BoxToSplit(boxes)) >= 0;)
        Split(boxes, index);

    // All 256 palette entries exist from the start; any that no box fills stay black.
    IndexedImage image{width, height, std::vector<Rgb8>(256), {}};
    if (reserved)
        image.aPalette[0] = *reserved;
    // With an empty histogram the only box is empty, so this loop writes nothing.
    for (std::size_t i = 0; i < boxes.size() && !boxes[i].colours.empty(); ++i) {
        image.aPalette[first + i] = Mean(boxes[i]);
        // This keeps the header's rule that no entry other than 0 holds the reserved colour.
        if (reserved && image.aPalette[first + i] == *reserved)
            throw std::runtime_error("the reserved colour came out of the picture's own colours");
    }
    // One past the last palette index in use. With no picture colours, only the reserved entry, if
    // there is one, counts.
    const std::size_t used = first + (histogram.empty() ? 0 : boxes.size());
    std::map<std::array<int, 3>, std::uint8_t> nearest;
    image.aPixels.reserve(pixels.size());
    for (const Rgb8& p : pixels) {
        if (reserved && p == *reserved) {
            image.aPixels.push_back(0);
            continue;
        }
        // The nearest index is cached per distinct colour, so the palette search runs once per
        // colour. The search takes the lowest index among equal distances because the comparison
        // is strict.
        auto [it, added] = nearest.try_emplace({p.r, p.g, p.b}, 0);
        if (added) {
            int best = -1;
            for (std::size_t i = first; i < used; ++i)
                if (best < 0 || Distance(p, image.aPalette[i]) <
                                    Distance(p, image.aPalette[static_cast<std::size_t>(best)]))
                    best = static_cast<int>(i);
            it->second = static_cast<std::uint8_t>(best);
        }
        image.aPixels.push_back(it->second);
    }
    return image;
}

}  // namespace art
