// The artwork generator: draws every bitmap and icon the packages carry and writes them under
// the folder given as its argument (the source tree's resources/ folder when run by the build's
// regenerate_resources target).

#include "resources/generator/Artwork.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: resource_generator <resources folder>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        for (const art::ArtFile& file : art::AllArtwork()) {
            const std::filesystem::path path = root / file.sPath;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.aData.data()),
                      static_cast<std::streamsize>(file.aData.size()));
            out.close();
            if (!out) {
                std::cerr << "resource_generator: cannot write " << path << "\n";
                return 1;
            }
            std::cout << path.string() << " (" << file.aData.size() << " bytes)\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "resource_generator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
