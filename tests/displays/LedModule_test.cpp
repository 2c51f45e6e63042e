// The lamp pictures travel with the LED into a shared library: they are registered under that
// library's module, where the LED finds them, and not under the program's.
#include "tests/displays/module/LedModule.h"

#include "platform/rtl/ClassRegistry.h"

#include <gtest/gtest.h>

#include <memory>

TEST(LedModuleTest, PicturesAreRegisteredInTheLibraryThatHoldsTheLed) {
    const HINSTANCE module = LedModuleInstance();
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module, MainInstance());
    EXPECT_EQ(FindClassHInstance(TLed::StaticClass()), module);
    EXPECT_EQ(GetClass("TLed"), TLed::StaticClass()); // form files can name it
    for (const char* colour : {"RED", "YELLOW", "BLUE", "GREEN", "ORANGE", "WHITE"})
        for (const char* state : {"LEDON", "LEDOFF"}) {
            const AnsiString name = AnsiString(colour) + state;
            SCOPED_TRACE(name);
            const TResourceData* res = FindResourceData(module, name, "BITMAP");
            ASSERT_NE(res, nullptr);
            EXPECT_EQ(res->Size, 14u + 40u + 1024u + 10000u);
            EXPECT_EQ(FindResourceData(MainInstance(), name, "BITMAP"), nullptr);
        }
    std::unique_ptr<TLed> led(NewModuleLed(nullptr));
    led->setColour(TLed::White);
    led->set(true);
    EXPECT_EQ(led->Picture()->Width(), 100);
}
