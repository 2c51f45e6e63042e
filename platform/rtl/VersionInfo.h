// Version information of programs and libraries, as the framework's version calls read it.
// Linux files carry none of their own, so the build stamps a version block into an ELF section
// of the file (cmake/VersionInfo.cmake); GetFileVersionInfoSizeA, GetFileVersionInfoA and
// VerQueryValueA read it back from a file named with or without a folder.
//
// The block is a tree of nodes, every node starting at a multiple of four bytes from the start
// of the block: a 16-bit little-endian length (the whole node with its children), the length
// of its value in bytes, its type (1 text, 0 binary), its zero-terminated 8-bit key padded to
// four bytes, its value padded to four bytes, then its children. The root "VS_VERSION_INFO"
// holds the fixed file information; below it "StringFileInfo" holds one table per language
// and code page ("0C0904E4") of zero-terminated texts, and "VarFileInfo" holds "Translation",
// the language and code page pairs.
#pragma once

#include "platform/rtl/System.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The ELF section that holds a file's version block.
#define NV_VERSION_SECTION_NAME ".nv_version"

struct VS_FIXEDFILEINFO {
    Cardinal dwSignature;     // VS_FFI_SIGNATURE
    Cardinal dwStrucVersion;  // 0x00010000
    Cardinal dwFileVersionMS; // major << 16 | minor
    Cardinal dwFileVersionLS; // release << 16 | build
    Cardinal dwProductVersionMS;
    Cardinal dwProductVersionLS;
    Cardinal dwFileFlagsMask;
    Cardinal dwFileFlags;
    Cardinal dwFileOS;
    Cardinal dwFileType; // VFT_APP or VFT_DLL
    Cardinal dwFileSubtype;
    Cardinal dwFileDateMS;
    Cardinal dwFileDateLS;
};

constexpr Cardinal VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr Cardinal VS_FFI_STRUCVERSION = 0x00010000;
constexpr Cardinal VFT_UNKNOWN = 0, VFT_APP = 1, VFT_DLL = 2;

// The size of the named file's version block, 0 when there is none; `handle` (if given) is
// set to 0. A name without a folder is looked for as SearchModuleFile says. On failure errno
// tells why: ENOENT no such file, ENODATA no version block, EINVAL a damaged file or block.
Cardinal GetFileVersionInfoSizeA(const char* fileName, Cardinal* handle);
// Copies the version block into data, which must hold size bytes, at least the size that
// GetFileVersionInfoSizeA gave (ERANGE otherwise: a cut block could not be read safely).
bool GetFileVersionInfoA(const char* fileName, Cardinal handle, Cardinal size, void* data);
// Finds a value in a block read by GetFileVersionInfoA: "\" for the VS_FIXEDFILEINFO,
// "\VarFileInfo\Translation", "\StringFileInfo\0C0904E4\ProductName". Keys are compared
// without regard to case. A text's length counts its characters with the terminating zero.
// False when the path names no node.
bool VerQueryValueA(const void* block, const char* subBlock, void** buffer, unsigned* length);

// One string of a file's version block ("ProductName", "ProductVersion"), from the table of
// the block's first language and code page; empty when the file, the block or the string is
// missing. The file is found as GetFileVersionInfoSizeA finds it.
AnsiString FileVersionString(const AnsiString& fileName, const AnsiString& key);

// The file a name stands for. A name with a folder is taken as it is; a bare name is looked
// for, like a library, in the program's own folder, the folders of the modules loaded in the
// process, the folders of LD_LIBRARY_PATH, /lib and /usr/lib, the current folder and the
// folders of PATH, in that order. Empty when no regular file is found.
AnsiString SearchModuleFile(const AnsiString& fileName);

// What the build stamps: the fixed numbers and one string table.
struct TVersionString {
    const char* Key;
    const char* Value;
};

struct TVersionBlockSpec {
    std::uint16_t FileVersion[4] = {};
    std::uint16_t ProductVersion[4] = {};
    // Language and code page as eight hexadecimal digits.
    const char* Translation = "0C0904E4";
    const TVersionString* Strings = nullptr;
    std::size_t StringCount = 0;
    Cardinal FileType = VFT_UNKNOWN;
};

namespace nv_version {

// Reached only when a block would not fit its 16-bit lengths: a compile-time error in a
// stamp, EConvertError at run time.
[[noreturn]] void BlockTooLarge();

constexpr std::size_t Length(const char* s) {
    std::size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

constexpr unsigned HexDigit(char c) {
    return c >= '0' && c <= '9'   ? unsigned(c - '0')
           : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                  : 0;
}

// Writes nodes into out, or only counts them when out is null.
class TBlockWriter {
public:
    constexpr explicit TBlockWriter(unsigned char* out) : FOut(out) {}

    // Starts a node; its length is filled in by End.
    constexpr std::size_t Begin(const char* key, const unsigned char* value, std::size_t size,
                                bool text) {
        const std::size_t start = Header(key, size, text);
        for (std::size_t i = 0; i < size; ++i) Put(value[i]);
        return start;
    }
    // A node whose value is a text with its terminating zero.
    constexpr std::size_t BeginText(const char* key, const char* value) {
        const std::size_t length = Length(value);
        const std::size_t start = Header(key, length + 1, true);
        for (std::size_t i = 0; i <= length; ++i) Put(i < length ? value[i] : 0);
        return start;
    }
    constexpr void End(std::size_t start) {
        const std::size_t length = FPos - start;
        if (length > 0xFFFF) BlockTooLarge();
        if (FOut) {
            FOut[start] = static_cast<unsigned char>(length & 0xFF);
            FOut[start + 1] = static_cast<unsigned char>(length >> 8);
        }
    }
    constexpr std::size_t Size() const { return FPos; }

private:
    constexpr std::size_t Header(const char* key, std::size_t size, bool text) {
        Pad();
        const std::size_t start = FPos;
        Put16(0);
        Put16(size);
        Put16(text ? 1 : 0);
        const std::size_t length = Length(key);
        for (std::size_t i = 0; i <= length; ++i) Put(i < length ? key[i] : 0);
        Pad();
        return start;
    }
    constexpr void Put(int byte) {
        if (FOut) FOut[FPos] = static_cast<unsigned char>(byte);
        ++FPos;
    }
    constexpr void Put16(std::size_t v) {
        if (v > 0xFFFF) BlockTooLarge();
        Put(int(v & 0xFF));
        Put(int(v >> 8));
    }
    constexpr void Pad() {
        while (FPos % 4) Put(0);
    }

    unsigned char* FOut;
    std::size_t FPos = 0;
};

constexpr void WriteBlock(const TVersionBlockSpec& spec, TBlockWriter& w) {
    const Cardinal fixed[13] = {VS_FFI_SIGNATURE,
                                VS_FFI_STRUCVERSION,
                                Cardinal(spec.FileVersion[0]) << 16 | spec.FileVersion[1],
                                Cardinal(spec.FileVersion[2]) << 16 | spec.FileVersion[3],
                                Cardinal(spec.ProductVersion[0]) << 16 | spec.ProductVersion[1],
                                Cardinal(spec.ProductVersion[2]) << 16 | spec.ProductVersion[3],
                                0x3F,
                                0,
                                0,
                                spec.FileType,
                                0,
                                0,
                                0};
    unsigned char fixedBytes[sizeof fixed] = {};
    for (std::size_t i = 0; i < sizeof fixed; ++i)
        fixedBytes[i] = static_cast<unsigned char>(fixed[i / 4] >> (8 * (i % 4)));
    const std::size_t root = w.Begin("VS_VERSION_INFO", fixedBytes, sizeof fixedBytes, false);

    const std::size_t strings = w.Begin("StringFileInfo", nullptr, 0, true);
    const std::size_t table = w.Begin(spec.Translation ? spec.Translation : "", nullptr, 0, true);
    for (std::size_t i = 0; i < spec.StringCount; ++i)
        w.End(w.BeginText(spec.Strings[i].Key, spec.Strings[i].Value));
    w.End(table);
    w.End(strings);

    const std::size_t vars = w.Begin("VarFileInfo", nullptr, 0, true);
    unsigned pair[2] = {};
    for (std::size_t i = 0; i < 8 && spec.Translation && spec.Translation[i]; ++i)
        pair[i / 4] = pair[i / 4] * 16 + HexDigit(spec.Translation[i]);
    const unsigned char translation[4] = {
        static_cast<unsigned char>(pair[0] & 0xFF), static_cast<unsigned char>(pair[0] >> 8),
        static_cast<unsigned char>(pair[1] & 0xFF), static_cast<unsigned char>(pair[1] >> 8)};
    w.End(w.Begin("Translation", translation, sizeof translation, false));
    w.End(vars);
    w.End(root);
}

} // namespace nv_version

constexpr std::size_t VersionBlockSize(const TVersionBlockSpec& spec) {
    nv_version::TBlockWriter counter(nullptr);
    nv_version::WriteBlock(spec, counter);
    return counter.Size();
}

// The block as bytes, at compile time: MakeVersionBlock<VersionBlockSize(spec)>(spec).
template <std::size_t N>
constexpr std::array<unsigned char, N> MakeVersionBlock(const TVersionBlockSpec& spec) {
    std::array<unsigned char, N> block{};
    nv_version::TBlockWriter writer(block.data());
    nv_version::WriteBlock(spec, writer);
    return block;
}

// The block as bytes, at run time.
std::vector<unsigned char> BuildVersionBlock(const TVersionBlockSpec& spec);
