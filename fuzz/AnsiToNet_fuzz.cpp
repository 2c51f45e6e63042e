// Feeds arbitrary text to the dotted-quad parser of the UDP listener: it must never crash or
// overflow, must give 0.0.0.0 for text that cannot hold four parts, and every address it
// gives must come back unchanged through its dotted-quad text.
#include "udp/Draludplistener.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Parts are split at points, blanks and control characters; text with none of them (and no
// quote, which groups characters) is one part at most.
bool CannotHoldFourParts(const AnsiString& text) {
    for (unsigned char c : text)
        if (c == '.' || c <= ' ' || c == '"' || c == '\'') return false;
    return true;
}

} // namespace

// The fuzzer's C++ runtime loads ahead of the shared sanitizer runtime; that order is harmless
// here, so the start-up check for it is switched off.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const AnsiString text(reinterpret_cast<const char*>(data), size);
    const unsigned int address = AnsiToNet(text);
    if (CannotHoldFourParts(text) && address != 0) std::abort();
    if (AnsiToNet(NetToAnsi(address)) != address) std::abort();
    if (size >= 4) {
        unsigned int raw;
        std::memcpy(&raw, data, 4);
        if (AnsiToNet(NetToAnsi(raw)) != raw) std::abort();
    }
    return 0;
}
