// Checks that the committed pictures are exactly what the generator draws, and that each has
// the size, format and transparent background its users rely on.

#include "resources/generator/Artwork.h"
#include "resources/generator/LedArt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives no bytes, so the
// comparison below fails instead of stopping the test.
art::Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return art::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes at an offset as a little-endian unsigned value; bytes 0x28 00 00 00 give 40.
// The top byte is cast first so that shifting a byte of 128 or more by 24 stays unsigned.
unsigned Le32(const art::Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}

TEST(Artwork, CommittedFilesMatchTheGeneratorByteForByte)
{
    const std::vector<art::ArtFile> files = art::AllArtwork();
    // The exact total of generated pictures; adding or removing a picture means changing this sum.
    ASSERT_EQ(files.size(), 12u + 1u + 5u + 1u);
    for (const art::ArtFile& file : files) {
        SCOPED_TRACE(file.sPath);
        // The committed file under the resources folder must equal the generator's bytes exactly.
        EXPECT_EQ(ReadFile(std::string(NORVANTA_RESOURCES_DIR) + "/" + file.sPath), file.aData);
    }
}

TEST(Artwork, BitmapsHaveTheirFixedSizeAndFormat)
{
    struct Case {
        const char* path;
        unsigned width, height, bits, fileSize;
    };
    // A size is the 14-byte file header, the 40-byte info header, the palette and the rows, each
    // row padded to four bytes. At 8 bits: 256 colours × 4 = 1024, and 100 × 100 = 10000, or 364 ×
    // 168 for width 363. At 4 bits: 392 = 40 + 16 × 4 + 24 rows × 12 bytes.
    const Case cases[] = {
        {"led/REDLEDON.bmp", 100, 100, 8, 14 + 40 + 1024 + 10000},
        {"led/WHITELEDOFF.bmp", 100, 100, 8, 14 + 40 + 1024 + 10000},
        {"about/About.bmp", 363, 168, 8, 14 + 40 + 1024 + 364 * 168},
        {"palette/TLED.bmp", 24, 24, 4, 14 + 392},
        {"palette/TDRALUDPSVR.bmp", 24, 24, 4, 14 + 392},
    };
    // Each case is checked against the generated bytes, which the first test ties to the committed
    // files.
    for (const art::ArtFile& file : art::AllArtwork())
        for (const Case& c : cases)
            if (file.sPath == c.path) {
                SCOPED_TRACE(c.path);
                const art::Bytes& b = file.aData;
                ASSERT_EQ(b.size(), c.fileSize);
                EXPECT_EQ(b[0], 'B');
                // Header fields by offset: 2 file size, 14 info header size, 18 width, 22 height,
                // 28 bits per pixel, 30 compression.
                EXPECT_EQ(Le32(b, 2), c.fileSize);
                EXPECT_EQ(Le32(b, 14), 40u);
                EXPECT_EQ(Le32(b, 18), c.width);
                EXPECT_EQ(Le32(b, 22), c.height);
                EXPECT_EQ(b[28], c.bits);
                EXPECT_EQ(Le32(b, 30), 0u);   // uncompressed
            }
}

TEST(Artwork, LampBackgroundIsOnlyOutsideTheLamp)
{
    for (const art::LedColour& colour : art::LedColours())
        for (bool lit : {true, false}) {
            SCOPED_TRACE(colour.sName + (lit ? " lit" : " dark"));
            const art::IndexedImage image = art::DrawLed(colour, lit);
            // The colour of a corner pixel is taken as the background the users make transparent.
            const std::uint8_t corner = image.At(0, art::kLedSize - 1);
            EXPECT_EQ(image.aPalette[corner], art::kLedBackground);
            // No other palette entry may carry the background colour, or lamp pixels would turn
            // transparent too.
            for (std::size_t i = 0; i < image.aPalette.size(); ++i)
                if (i != corner) {
                    EXPECT_FALSE(image.aPalette[i] == art::kLedBackground) << i;
                }
            for (int y = 0; y < art::kLedSize; ++y)
                for (int x = 0; x < art::kLedSize; ++x) {
                    // Distance of the pixel's centre from the point (50, 50). Within 44 it must be
                    // lamp and beyond 47 background; the ring between is not checked.
                    double dx = x + 0.5 - 50, dy = y + 0.5 - 50;
                    bool inside = dx * dx + dy * dy < 44.0 * 44.0;
                    bool outside = dx * dx + dy * dy > 47.0 * 47.0;
                    if (inside) {
                        ASSERT_NE(image.At(x, y), corner) << x << "," << y;
                    }
                    if (outside) {
                        ASSERT_EQ(image.At(x, y), corner) << x << "," << y;
                    }
                }
        }
}

TEST(Artwork, LitLampIsBrighterThanDarkLamp)
{
    for (const art::LedColour& colour : art::LedColours()) {
        SCOPED_TRACE(colour.sName);
        auto centre = [&](bool lit) {
            const art::IndexedImage image = art::DrawLed(colour, lit);
            // Brightness is the sum of the channels at one pixel near the centre; lit must beat
            // dark by more than 150.
            const art::Rgb8 c = image.aPalette[image.At(55, 60)];
            return c.r + c.g + c.b;
        };
        EXPECT_GT(centre(true), centre(false) + 150);
    }
}

}  // namespace
