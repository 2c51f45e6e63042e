// Version blocks read from the ELF section the build stamped them into. Every offset and
// length read from a file is checked before it is used: a damaged file gives EINVAL, never a
// read outside what was read in.
#include "platform/rtl/VersionInfo.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every node starts with three 16-bit little-endian fields: its length, its value length and its
// type.
constexpr std::size_t kNodeHeader = 6;
// The block's own nesting is four deep; anything far deeper is not a block of ours.
constexpr int kMaxDepth = 16;

// An open file, read with bounds checks.
class TElfFile {
public:
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    explicit TElfFile(const AnsiString& path) : FFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        // Only a regular file gets a size. Otherwise FSize stays 0 and every Read fails its bounds
        // check.
        if (FFd.Valid() && fstat(FFd.Get(), &st) == 0 && S_ISREG(st.st_mode))
            FSize = std::uint64_t(st.st_size);
    }
    TElfFile(const TElfFile&) = delete;
    TElfFile& operator=(const TElfFile&) = delete;

    bool Opened() const { return FFd.Valid(); }
    // Reads exactly count bytes at offset, or fails.
    bool Read(std::uint64_t offset, void* out, std::size_t count) const {
        // The check is written as count > FSize - offset because offset + count could overflow.
        if (offset > FSize || count > FSize - offset) return false;
        auto* p = static_cast<char*>(out);
        while (count > 0) {
            const ssize_t n = pread(FFd.Get(), p, count, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            // A read of zero bytes means the file ended early, for example because it shrank after
            // fstat.
            if (n <= 0) return false;
            p += n, offset += std::uint64_t(n), count -= std::size_t(n);
        }
        return true;
    }

private:
    UniqueFd FFd;
    std::uint64_t FSize = 0;
};

// Field readers for either byte order.
struct TFields {
    bool Big = false;
    std::uint64_t Get(const unsigned char* p, int bytes) const {
        std::uint64_t v = 0;
        // Byte i of the value comes from position i, or from the far end when Big: the bytes 12 34
        // read as 0x3412 little-endian and 0x1234 big-endian.
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[Big ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }
};

struct TSection {
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
};

enum class TFind { Found, NoSection, Damaged };

// Finds the version section through the section headers and their name table.
TFind FindVersionSection(const TElfFile& file, TSection& found) {
    unsigned char ident[64] = {};
    if (!file.Read(0, ident, 16) || std::memcmp(ident,
                                                "\x7f"
                                                "ELF",
                                                4) != 0)
        return TFind::Damaged;
    // The class byte selects 32- or 64-bit field widths and offsets, and the data byte selects the
    // byte order. Any other value counts as damage.
    const bool wide = ident[4] == 2;
    if ((ident[4] != 1 && !wide) || (ident[5] != 1 && ident[5] != 2)) return TFind::Damaged;
    const TFields f{ident[5] == 2};
    // The whole ELF header, 52 or 64 bytes by class, is re-read into the same buffer.
    if (!file.Read(0, ident, wide ? 64 : 52)) return TFind::Damaged;
    const int word = wide ? 8 : 4;
    const std::uint64_t shoff = f.Get(ident + (wide ? 0x28 : 0x20), word);
    const std::uint64_t entsize = f.Get(ident + (wide ? 0x3A : 0x2E), 2);
    std::uint64_t count = f.Get(ident + (wide ? 0x3C : 0x30), 2);
    std::uint64_t names = f.Get(ident + (wide ? 0x3E : 0x32), 2);
    // need is the size of one section header for the class. Larger entries are accepted, but only
    // need bytes of each are read.
    const std::uint64_t need = wide ? 0x40 : 0x28;
    // A file with no section header table simply has no version section and is not treated as
    // damaged.
    if (shoff == 0) return TFind::NoSection;
    if (entsize < need) return TFind::Damaged;

    unsigned char sh[0x40] = {};
    auto header = [&](std::uint64_t index) {
        // index < count bounds every lookup. With count capped at 1 << 20 and entsize at 16 bits,
        // index * entsize stays small.
        return index < count && file.Read(shoff + index * entsize, sh, need);
    };
    // Counts and indices too large for the ELF header live in section 0.
    count = count ? count : 1;
    // count was forced to at least 1 just above, so section 0 can be read even when the header's
    // count is 0.
    if (!header(0)) return TFind::Damaged;
    // The header's count is read again because count was overwritten. A 0 there means the real
    // count is in section 0's size field.
    if (f.Get(ident + (wide ? 0x3C : 0x30), 2) == 0) count = f.Get(sh + (wide ? 0x20 : 0x14), word);
    // 0xFFFF in the name-table index likewise means the real index is in section 0's link field.
    if (names == 0xFFFF) names = f.Get(sh + (wide ? 0x28 : 0x18), 4);
    // The cap bounds both the scan below and the header arithmetic.
    if (count > (1u << 20)) return TFind::Damaged;
    if (!header(names)) return TFind::Damaged;
    // These are the name table's file offset and size, which bound every name read.
    const TSection table{f.Get(sh + (wide ? 0x18 : 0x10), word),
                         f.Get(sh + (wide ? 0x20 : 0x14), word)};

    // sizeof wanted counts the terminating NUL, so comparing that many bytes matches the exact
    // name and not a longer one that starts with it.
    const char wanted[] = NV_VERSION_SECTION_NAME;
    // Section 0 is reserved and is skipped.
    for (std::uint64_t i = 1; i < count; ++i) {
        if (!header(i)) return TFind::Damaged;
        const std::uint64_t name = f.Get(sh, 4);
        char text[sizeof wanted] = {};
        // A name offset outside the table skips that section instead of failing the whole file.
        if (name >= table.Size || sizeof wanted > table.Size - name) continue;
        if (!file.Read(table.Offset + name, text, sizeof wanted)) return TFind::Damaged;
        if (std::memcmp(text, wanted, sizeof wanted) != 0) continue;
        const std::uint64_t type = f.Get(sh + 4, 4);
        if (type == 8) return TFind::NoSection; // SHT_NOBITS: no bytes in the file
        // These are the version section's file offset and size.
        found = {f.Get(sh + (wide ? 0x18 : 0x10), word), f.Get(sh + (wide ? 0x20 : 0x14), word)};
        return TFind::Found;
    }
    return TFind::NoSection;
}

std::size_t Align4(std::size_t n) {
    // The result is rounded up to a multiple of 4: 9 becomes 12, and 12 stays 12.
    return (n + 3) & ~std::size_t(3);
}
std::size_t Get16(const unsigned char* p) {
    // Block fields are little-endian whatever the ELF byte order.
    return std::size_t(p[0]) | std::size_t(p[1]) << 8;
}

// TNode holds the offsets of one node and its parts within the block. Key points into the block
// and is valid only while the block lives.
struct TNode {
    std::size_t Start = 0;
    std::size_t Length = 0;
    const char* Key = nullptr;
    std::size_t Value = 0; // offset of the value
    std::size_t ValueLength = 0;
    bool Text = false;
    std::size_t Children = 0; // offset of the first child
};

// Reads the node at start within [start, limit); false when it does not fit.
bool ReadNode(const unsigned char* block, std::size_t start, std::size_t limit, TNode& node) {
    // At least the 6-byte header must fit before limit.
    if (start > limit || limit - start < kNodeHeader) return false;
    node.Start = start;
    node.Length = Get16(block + start);
    node.ValueLength = Get16(block + start + 2);
    node.Text = Get16(block + start + 4) == 1;
    // A node shorter than its header, or one running past limit, is rejected. This also guarantees
    // progress when walking siblings.
    if (node.Length < kNodeHeader || node.Length > limit - start) return false;
    const std::size_t end = start + node.Length;
    const auto* key = reinterpret_cast<const char*>(block + start + kNodeHeader);
    // The key must end with a NUL inside the node.
    const void* zero = std::memchr(key, 0, end - start - kNodeHeader);
    if (!zero) return false;
    node.Key = key;
    node.Value =
        Align4(std::size_t(static_cast<const char*>(zero) - key) + 1 + start + kNodeHeader);
    if (node.Value > end || node.ValueLength > end - node.Value) return false;
    // A text must end within its value, so that it can be read as C text.
    if (node.Text && node.ValueLength > 0 && !std::memchr(block + node.Value, 0, node.ValueLength))
        return false;
    // The children follow the value, again aligned. This offset may lie at or past end when there
    // are no children.
    node.Children = Align4(node.Value + node.ValueLength);
    return true;
}

bool ValidNode(const unsigned char* block, std::size_t start, std::size_t limit, int depth) {
    TNode node;
    // The depth limit bounds the recursion on a deeply nested file.
    if (depth > kMaxDepth || !ReadNode(block, start, limit, node)) return false;
    const std::size_t end = node.Start + node.Length;
    for (std::size_t at = node.Children; at < end;) {
        TNode child;
        // Each child is checked within its parent's end, then read again for the length that steps
        // to the next sibling.
        if (!ValidNode(block, at, end, depth + 1) || !ReadNode(block, at, end, child)) return false;
        at = Align4(at + child.Length);
    }
    return true;
}

// The file's block, checked from top to bottom.
bool LoadBlock(const char* fileName, std::vector<unsigned char>& block) {
    // errno tells callers the cause: ENOENT for no file, ENODATA for no section, EINVAL for a
    // damaged one.
    const AnsiString path = fileName ? SearchModuleFile(fileName) : AnsiString();
    if (path.empty()) return errno = ENOENT, false;
    const TElfFile file(path);
    if (!file.Opened()) return errno = ENOENT, false;
    TSection section;
    switch (FindVersionSection(file, section)) {
    case TFind::NoSection:
        return errno = ENODATA, false;
    case TFind::Damaged:
        return errno = EINVAL, false;
    case TFind::Found:
        break;
    }
    unsigned char head[kNodeHeader] = {};
    if (section.Size < kNodeHeader || !file.Read(section.Offset, head, kNodeHeader))
        return errno = EINVAL, false;
    // The block's length is its root node's first field and may be smaller than the section.
    const std::size_t length = Get16(head);
    if (length < kNodeHeader || length > section.Size) return errno = EINVAL, false;
    block.assign(length, 0);
    if (!file.Read(section.Offset, block.data(), length) || !ValidNode(block.data(), 0, length, 0))
        return errno = EINVAL, false;
    TNode root;
    // This read cannot fail, because ValidNode has already read the same node with the same
    // limits.
    ReadNode(block.data(), 0, length, root);
    // The root key must be exactly VS_VERSION_INFO. A valid tree with any other root is rejected.
    if (std::strcmp(root.Key, "VS_VERSION_INFO") != 0) return errno = EINVAL, false;
    return true;
}

bool IsRegularFile(const AnsiString& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AnsiString ProgramFolder() {
    char buffer[4096];
    // readlink writes no NUL, so the string is built from the length it returns. A failure gives
    // an empty folder, which the search skips.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? ExtractFilePath(AnsiString(buffer, std::size_t(n))) : AnsiString();
}

void AddPathList(std::vector<AnsiString>& folders, const char* list) {
    if (!list) return;
    AnsiString rest = list;
    // Empty entries are dropped: "a::b" adds a and b.
    for (std::size_t colon; !rest.empty();) {
        colon = rest.find(':');
        const AnsiString folder = rest.substr(0, colon);
        if (!folder.empty()) folders.push_back(folder);
        rest = colon == AnsiString::npos ? AnsiString() : rest.substr(colon + 1);
    }
}

} // namespace

void nv_version::BlockTooLarge() {
    throw EConvertError("A version block must stay within 65535 bytes");
}

std::vector<unsigned char> BuildVersionBlock(const TVersionBlockSpec& spec) {
    // The buffer is sized up front by VersionBlockSize, and the writer fills it in place.
    std::vector<unsigned char> block(VersionBlockSize(spec));
    nv_version::TBlockWriter writer(block.data());
    nv_version::WriteBlock(spec, writer);
    return block;
}

AnsiString SearchModuleFile(const AnsiString& fileName) {
    if (fileName.empty()) return {};
    // A name with a slash is taken as a path and is only checked to be a regular file.
    if (fileName.find('/') != AnsiString::npos) return IsRegularFile(fileName) ? fileName : "";
    std::vector<AnsiString> folders{ProgramFolder()};
    // This adds the folders of every loaded object with an absolute name, after the program's own
    // folder. Returning 0 keeps the iteration going.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<AnsiString>*>(data)->push_back(
                    ExtractFilePath(info->dlpi_name));
            return 0;
        },
        &folders);
    AddPathList(folders, std::getenv("LD_LIBRARY_PATH"));
    folders.insert(folders.end(), {"/lib", "/usr/lib"});
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) folders.push_back(cwd);
    AddPathList(folders, std::getenv("PATH"));
    // The search order is the program folder, the loaded objects, LD_LIBRARY_PATH, /lib, /usr/lib,
    // the working folder and then PATH. The first regular file found wins.
    for (const AnsiString& folder : folders) {
        if (folder.empty()) continue;
        const AnsiString path = IncludeTrailingPathDelimiter(folder) + fileName;
        if (IsRegularFile(path)) return path;
    }
    return {};
}

Cardinal GetFileVersionInfoSizeA(const char* fileName, Cardinal* handle) {
    // The handle is always 0, and GetFileVersionInfoA ignores it.
    if (handle) *handle = 0;
    std::vector<unsigned char> block;
    // The whole block is loaded and checked just to learn its size. A result of 0 means failure,
    // with errno set by LoadBlock.
    return LoadBlock(fileName, block) ? Cardinal(block.size()) : 0;
}

bool GetFileVersionInfoA(const char* fileName, Cardinal, Cardinal size, void* data) {
    std::vector<unsigned char> block;
    if (!data) return errno = EINVAL, false;
    // The block is loaded again here. A buffer smaller than the block gives ERANGE and leaves data
    // untouched.
    if (!LoadBlock(fileName, block)) return false;
    if (size < block.size()) return errno = ERANGE, false;
    std::memcpy(data, block.data(), block.size());
    return true;
}

bool VerQueryValueA(const void* data, const char* subBlock, void** buffer, unsigned* length) {
    static char empty[1] = {0};
    if (!data || !subBlock || !buffer || !length) return false;
    const auto* block = static_cast<const unsigned char*>(data);
    TNode node;
    // The root is read with the block's own length field as the limit.
    if (!ReadNode(block, 0, Get16(block), node)) return false;
    // The path is split on backslashes and empty parts are skipped, so leading, trailing or
    // doubled backslashes are ignored and an empty path returns the root's value.
    for (AnsiString rest = subBlock; !rest.empty();) {
        const std::size_t slash = rest.find('\\');
        const AnsiString key = rest.substr(0, slash);
        rest = slash == AnsiString::npos ? AnsiString() : rest.substr(slash + 1);
        if (key.empty()) continue;
        const std::size_t end = node.Start + node.Length;
        bool found = false;
        for (std::size_t at = node.Children; at < end && !found;) {
            TNode child;
            if (!ReadNode(block, at, end, child)) return false;
            // Keys match case-insensitively, and the first matching child is taken.
            found = strcasecmp(child.Key, key.c_str()) == 0;
            if (found) node = child;
            at = Align4(at + child.Length);
        }
        if (!found) return false;
    }
    // An empty value gets a pointer to a static empty text. Any other value is returned as a
    // pointer into the caller's block with its stored length.
    if (node.ValueLength == 0) {
        *buffer = empty;
        *length = 0;
        return true;
    }
    *buffer = const_cast<unsigned char*>(block + node.Value);
    *length = unsigned(node.ValueLength);
    return true;
}

AnsiString FileVersionString(const AnsiString& fileName, const AnsiString& key) {
    Cardinal handle = 0;
    const Cardinal size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoA(fileName.c_str(), handle, size, block.data())) return {};
    void* value = nullptr;
    unsigned length = 0;
    // The first translation gives the language and then the code page, each a little-endian 16-bit
    // value.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < 4)
        return {};
    const auto* pair = static_cast<const unsigned char*>(value);
    const unsigned language = pair[0] | unsigned(pair[1]) << 8;
    const unsigned codePage = pair[2] | unsigned(pair[3]) << 8;
    // Each is printed as four hex digits: language 0x0001 and code page 0x0002 give
    // "\StringFileInfo\00010002\" followed by key.
    const AnsiString path = Format("\\StringFileInfo\\%04X%04X\\", language, codePage) + key;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || length == 0) return {};
    // The value is returned up to its first NUL.
    return AnsiString(static_cast<const char*>(value));
}
