// A program built against an installed Norvanta: it creates a log component and an LED in
// code, logs one line and prints the line notification the log hands to its OnEvent handler,
// then lights the LED and prints the size of the lamp picture it took from the package, and
// which file the package was loaded from. Last it makes its own form from the form file
// embedded in it, and prints its caption, its lamp's colour and its own version block.
//
//   consumer <folder for the log files>
#include "displays/Led.h"
#include "logging/Drallog.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Picture.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

// The form of Probe.dfm, embedded as the resource TPROBEFORM.
class TProbeForm : public TForm {
    NV_CLASS(TProbeForm, TForm)
public:
    explicit TProbeForm(TComponent* owner) : TForm(owner) { InitForm(TProbeForm::StaticClass()); }
};
NV_IMPLEMENT_CLASS(TProbeForm, TForm)

namespace {

std::string ProductVersion() {
    Cardinal handle = 0;
    const Cardinal size = GetFileVersionInfoSizeA("/proc/self/exe", &handle);
    std::vector<char> block(size);
    void* value = nullptr;
    unsigned length = 0;
    if (size == 0 || !GetFileVersionInfoA("/proc/self/exe", handle, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\StringFileInfo\\0C0904E4\\ProductVersion", &value,
                        &length))
        return "none";
    return static_cast<const char*>(value);
}

struct TReporter : TObject {
    std::string Last;
    void OnEvent(TObject*, TMemoryStream* ms) {
        Last.assign(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer <folder for the log files>\n");
        return 2;
    }
    Dl_info where{};
    dladdr(TLed::StaticClass(), &where);
    std::printf("TLed from: %s\n", where.dli_fname ? where.dli_fname : "?");

    TReporter reporter;
    auto* log = new TDralLog(nullptr);
    log->setFilePath(std::string(argv[1]) + "/");
    log->setHistory(0);
    log->SetOnEvent(TLogEvent(&reporter, &TReporter::OnEvent));
    log->Loaded();
    log->Log("consumer started");
    MainLoop().PumpUntil([&] { return !reporter.Last.empty(); }, 10000);
    delete log;

    std::string shown;
    for (char c : reporter.Last) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    std::printf("OnEvent: %s\n", shown.c_str());

    TLed led(nullptr);
    led.setColour(TLed::Green);
    led.set(true);
    std::printf("LED lit: %d, picture %dx%d\n", led.State() ? 1 : 0, led.Picture()->Width(),
                led.Picture()->Height());

    TProbeForm form(nullptr);
    auto* probeLed = dynamic_cast<TLed*>(form.FindComponent("Led1"));
    std::printf("Form: %s, Led1 colour %d\n", form.Caption().c_str(),
                probeLed ? int(probeLed->Colour()) : -1);
    std::printf("Version: %s\n", ProductVersion().c_str());
    return reporter.Last.empty() || led.Picture()->Width() == 0 ? 1 : 0;
}
