// TFileStream (declared in Streams.h): a stream over an open file descriptor of a regular
// file; a FIFO or a device in the file's place is refused as a file that cannot be opened.
#include "platform/rtl/Streams.h"

#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

NV_IMPLEMENT_CLASS(TFileStream, TStream)

TFileStream::TFileStream(const AnsiString& fileName, Word mode) : FFileName(fileName) {
    // fmCreate is compared as a whole value before any access bits are masked. Creating truncates
    // an existing regular file to empty and opens it for both reading and writing.
    if (mode == fmCreate) {
        FHandle = UniqueFd(OpenRegularFile(fileName, O_RDWR | O_CREAT | O_TRUNC));
        if (!FHandle.Valid())
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(errno));
        return;
    }
    // Only the low two bits choose the access: fmOpenWrite gives write-only, fmOpenReadWrite gives
    // read-write, and every other value gives read-only.
    int access = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                                                                       : O_RDONLY;
    FHandle = UniqueFd(OpenRegularFile(fileName, access));
    // errno still holds what OpenRegularFile left, so a FIFO or device in the file's place is
    // reported with its own error text.
    if (!FHandle.Valid())
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(errno));
}

TFileStream::~TFileStream() = default;

int TFileStream::Read(void* buffer, int count) {
    int total = 0;
    // An interrupted call is retried, while end of file or any other error ends the loop. A short
    // total therefore means either, e.g. count 100 with 40 bytes left returns 40.
    while (total < count) {
        ssize_t n = read(FHandle.Get(), static_cast<char*>(buffer) + total,
                         static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

int TFileStream::Write(const void* buffer, int count) {
    int total = 0;
    while (total < count) {
        ssize_t n = write(FHandle.Get(), static_cast<const char*>(buffer) + total,
                          static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        // A failed or zero-byte write stops the loop, so the total returned may fall short of
        // count.
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Any origin other than the beginning or the current position counts from the end.
    int whence = origin == soFromBeginning ? SEEK_SET : origin == soFromCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = lseek(FHandle.Get(), static_cast<off_t>(offset), whence);
    if (pos < 0) throw EStreamError("Cannot seek in \"" + FFileName + "\". " + SysErrorMessage(errno));
    return pos;
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (ftruncate(FHandle.Get(), static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Cannot resize \"" + FFileName + "\". " + SysErrorMessage(errno));
    // The position moves back only when the file shrinks below it. Growing leaves it unchanged,
    // and the added bytes read as zeros.
    if (Position() > newSize) SetPosition(newSize);
}
