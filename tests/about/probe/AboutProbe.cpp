// A host program for the About box: prints the title its About box takes from the version
// block stamped into this program, so that a test can run it once per kind of stamp.
#include "about/About.h"

#include <cstdio>

int main() {
    TAbout about(nullptr);
    std::printf("%s\n", about.Caption().c_str());
    return 0;
}
