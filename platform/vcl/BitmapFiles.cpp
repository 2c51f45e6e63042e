// TBitmap's BMP and PNG input and output: files, streams, raw bytes and module resources.
// A load decodes completely before anything of the bitmap changes.
#include "platform/vcl/Bitmap.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/BmpFile.h"
#include "platform/vcl/Canvas.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

TPixelFormat FormatOf(int bits) {
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    default: return pf32bit;
    }
}

int BitsOf(TPixelFormat format) {
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf32bit: return 32;
    default: return 24;
    }
}

} // namespace

void TGraphic::LoadFromFile(const AnsiString& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const AnsiString& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(&stream);
}

void TBitmap::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
    bmpfile::Image img = bmpfile::Decode(data, size);
    FWidth = img.Width;
    FHeight = img.Height;
    FPixels = std::move(img.Pixels);
    FPixelFormat = FormatOf(img.BitsPerPixel);
    if (FCanvas) FCanvas->SetSurface(this);
    Changed();
}

std::vector<std::uint8_t> TBitmap::SaveToBytes(int bitsPerPixel) const {
    const int bits = bitsPerPixel ? bitsPerPixel : BitsOf(FPixelFormat);
    return bmpfile::Encode({FWidth, FHeight, bits, FPixels}, bits);
}

void TBitmap::LoadFromStream(TStream* stream) {
    const std::int64_t start = stream->Position();
    const std::int64_t available = stream->Size() - start;
    if (available <= 0 || available > std::int64_t(1) << 31)
        throw EInvalidGraphic("Bitmap image is not valid: the stream holds no bitmap");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
    stream->ReadBuffer(bytes.data(), int(bytes.size()));
    try {
        LoadFromBytes(bytes.data(), bytes.size());
    } catch (...) {
        stream->SetPosition(start);
        throw;
    }
    // A bitmap inside a longer stream ends where its header says.
    stream->SetPosition(start + std::int64_t(bmpfile::FileSize(bytes.data(), bytes.size())));
}

void TBitmap::SaveToStream(TStream* stream) const {
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    stream->WriteBuffer(bytes.data(), int(bytes.size()));
}

void TBitmap::LoadFromFile(const AnsiString& fileName) { TGraphic::LoadFromFile(fileName); }
void TBitmap::SaveToFile(const AnsiString& fileName) const {
    // Encoded before the file is opened, so a failure leaves an existing file alone.
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    TFileStream stream(fileName, fmCreate);
    stream.WriteBuffer(bytes.data(), int(bytes.size()));
}

void TBitmap::LoadFromResourceName(HINSTANCE instance, const AnsiString& name) {
    const TResourceData& res = LoadResourceData(instance, name, "BITMAP");
    // A bitmap resource may be stored with or without its 14-byte file header.
    if (res.Size >= 2 && res.Data[0] == 'B' && res.Data[1] == 'M')
        return LoadFromBytes(res.Data, res.Size);
    std::vector<std::uint8_t> file(14, 0);
    file[0] = 'B', file[1] = 'M';
    file.insert(file.end(), res.Data, res.Data + res.Size);
    if (res.Size >= 4) {
        const std::uint32_t info = res.Data[0] | (res.Data[1] << 8);
        const std::uint32_t size = std::uint32_t(file.size());
        std::memcpy(&file[2], &size, 4);
        // Pixels follow the header and palette; the decoder finds the palette itself, so
        // the offset is what remains after header and colour table.
        int bits = info == 12 ? res.Data[10] : (res.Size >= 16 ? res.Data[14] : 0);
        std::uint32_t colours = info >= 40 && res.Size >= 36
                                    ? res.Data[32] | (res.Data[33] << 8)
                                    : 0;
        if (bits <= 8 && bits > 0 && colours == 0) colours = 1u << bits;
        const std::uint32_t offset = 14 + info + colours * (info == 12 ? 3 : 4);
        std::memcpy(&file[10], &offset, 4);
    }
    LoadFromBytes(file.data(), file.size());
}

void TBitmap::SaveToPngFile(const AnsiString& fileName) const {
    // A FIFO or a device in the file's place is refused rather than waited on.
    const int fd = OpenRegularFile(fileName, O_WRONLY | O_CREAT | O_TRUNC);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        const int error = errno;
        if (fd >= 0) close(fd);
        throw EInOutError("Cannot create " + fileName + ": " + SysErrorMessage(error));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw EInOutError("Cannot write " + fileName);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(std::max(FWidth, 1)), png_uint_32(std::max(FHeight, 1)),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG cannot hold an empty picture; an empty bitmap is written as one white pixel.
    std::vector<png_byte> row(std::size_t(std::max(FWidth, 1)) * 3, 0xFF);
    for (int y = 0; y < std::max(FHeight, 1); ++y) {
        for (int x = 0; x < FWidth && FHeight > 0; ++x) {
            const std::uint32_t p = ScanLine(y)[x];
            row[3 * x] = png_byte(p >> 16), row[3 * x + 1] = png_byte(p >> 8);
            row[3 * x + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) throw EInOutError("Cannot write " + fileName);
}
