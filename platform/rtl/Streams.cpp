// Byte streams: TStream helpers and TMemoryStream.
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cstring>

NV_IMPLEMENT_CLASS(TStream, TObject)
NV_IMPLEMENT_CLASS(TMemoryStream, TStream)

std::int64_t TStream::Size() {
    // Works for any stream through Seek alone: it remembers the position, seeks to the end to
    // learn the size, and seeks back, so the caller's position is unchanged.
    std::int64_t pos = Seek(0, soFromCurrent);
    std::int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int count) {
    // A count of 0 or less reads nothing and raises nothing; only a short read of a positive count
    // raises.
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream* source, std::int64_t count) {
    // A count of 0 rewinds the source and copies all of it, leaving the source at its end; a
    // 100-byte source gives 100.
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    std::int64_t left = count;
    char buffer[65536];
    while (left > 0) {
        // Copies in pieces of at most 64 KiB: 150000 bytes go as 65536, 65536 and 18928. A short
        // read raises partway, after the earlier pieces are written.
        int n = static_cast<int>(std::min<std::int64_t>(left, sizeof buffer));
        source->ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        left -= n;
    }
    return count;
}

int TMemoryStream::Read(void* buffer, int count) {
    std::int64_t size = Size();
    // After a Seek past the end, FPosition can exceed the size; a read there gives 0.
    if (count <= 0 || FPosition >= size) return 0;
    int n = static_cast<int>(std::min<std::int64_t>(count, size - FPosition));
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int TMemoryStream::Write(const void* buffer, int count) {
    if (count <= 0) return 0;
    // A write past the end grows the buffer, and the gap is zero-filled: size 10, position 20,
    // writing 5 gives size 25 with bytes 10 to 19 zero.
    if (FPosition + count > Size()) FData.resize(static_cast<size_t>(FPosition + count));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? FPosition : Size();
    // A position before the start is not reachable; past the end is, as a later write grows.
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    FData.resize(static_cast<size_t>(std::max<std::int64_t>(0, newSize)));
    // Shrinking pulls the position back to the new end; growing keeps it and zero-fills the new
    // bytes.
    FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* source) {
    source->SetPosition(0);
    std::int64_t count = source->Size();
    // Reads into a separate vector first, so a read that raises leaves this stream's content and
    // position as they were.
    std::vector<unsigned char> data(static_cast<size_t>(count));
    if (count > 0) source->ReadBuffer(data.data(), static_cast<int>(count));
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream* dest) {
    // Writes at dest's current position and leaves this stream's own position untouched.
    if (!FData.empty()) dest->WriteBuffer(FData.data(), static_cast<int>(FData.size()));
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(&file);
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}
