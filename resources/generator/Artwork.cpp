// The list of every picture the packages carry, in a fixed order.

#include "resources/generator/Artwork.h"

#include "resources/generator/AboutArt.h"
#include "resources/generator/IconArt.h"
#include "resources/generator/LedArt.h"

namespace art {

// Builds the files in a fixed order: an ON and an OFF bitmap for each LED colour, the About
// picture, the palette bitmaps and then the icon. LED and About pictures go out at 8 bits per
// pixel; palette bitmaps go out at 4, so their indices must stay below 16.
std::vector<ArtFile> AllArtwork()
{
    std::vector<ArtFile> files;
    for (const LedColour& colour : LedColours()) {
        files.push_back({"led/" + colour.sName + "LEDON.bmp", EncodeBmp(DrawLed(colour, true), 8)});
        files.push_back(
            {"led/" + colour.sName + "LEDOFF.bmp", EncodeBmp(DrawLed(colour, false), 8)});
    }
    files.push_back({"about/About.bmp", EncodeBmp(DrawAbout(), 8)});
    for (const NamedPicture& picture : PaletteBitmaps())
        files.push_back({"palette/" + picture.sName + ".bmp", EncodeBmp(picture.image, 4)});
    // One icon file holding the 32- and 16-pixel images, in that order in its directory.
    files.push_back({"MAINICON.ico", EncodeIco({MainIcon(32), MainIcon(16)})});
    return files;
}

}  // namespace art
