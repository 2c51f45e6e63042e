// Byte streams of the runtime library: the abstract TStream with positioned reads and writes,
// TMemoryStream (a growable buffer in memory) and TFileStream (an open file).
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/UniqueFd.h"

#include <cstdint>
#include <vector>

// A read that failed; a form file's error also carries its line (0 for plain streams).
class EReadError : public EStreamError {
public:
    explicit EReadError(const AnsiString& message, int line = 0)
        : EStreamError(message), FLine(line) {}
    int Line() const { return FLine; }

private:
    int FLine;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };
constexpr TSeekOrigin soBeginning = soFromBeginning;
constexpr TSeekOrigin soCurrent = soFromCurrent;
constexpr TSeekOrigin soEnd = soFromEnd;

class TStream : public TObject {
    NV_CLASS(TStream, TObject)
public:
    // Read and Write move the position and return the number of bytes moved.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t newSize) = 0;

    std::int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, soFromBeginning); }
    virtual std::int64_t Size();

    // Raise EReadError/EWriteError when not every byte moves.
    void ReadBuffer(void* buffer, int count);
    void WriteBuffer(const void* buffer, int count);
    // Copies count bytes from the source's position; count 0 copies the whole source from 0.
    std::int64_t CopyFrom(TStream* source, std::int64_t count);
};

class TMemoryStream : public TStream {
    NV_CLASS(TMemoryStream, TStream)
public:
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

    void* Memory() { return FData.data(); }
    const void* Memory() const { return FData.data(); }
    void Clear();
    // Rewinds the source, copies all of it, and leaves the source at its end.
    void LoadFromStream(TStream* source);
    void SaveToStream(TStream* dest);
    void LoadFromFile(const AnsiString& fileName);
    void SaveToFile(const AnsiString& fileName);

private:
    std::vector<unsigned char> FData;
    std::int64_t FPosition = 0;
};

enum : Word {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFFFF,
};

class TFileStream : public TStream {
    NV_CLASS(TFileStream, TStream)
public:
    // fmCreate creates or truncates; otherwise the file must exist. Only regular files are
    // opened (OpenRegularFile). Raises EFCreateError or EFOpenError naming the file and the
    // system's reason.
    TFileStream(const AnsiString& fileName, Word mode);
    ~TFileStream() override;

    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    const AnsiString& FileName() const { return FFileName; }
    int Handle() const { return FHandle.Get(); }

private:
    AnsiString FFileName;
    UniqueFd FHandle;
};
