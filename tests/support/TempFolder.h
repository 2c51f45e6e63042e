// TTempFolder: a fresh folder of the test's own under the system's temporary folder, removed
// with everything in it when the object goes. Tests put their files here, never at a fixed path,
// so that runs side by side cannot meet.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TTempFolder {
public:
    // The folder's name is the prefix and six random characters.
    explicit TTempFolder(const std::string& prefix = "norvanta") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder like " + pattern);
        FPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // The path of an entry in the folder.
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};
