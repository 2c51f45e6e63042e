// The log window's open day file: appends of whole lines, with the file looked up by its name
// before each one and locked against the other writers of the same file during it.
#include "logging/DayFile.h"

#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Holds the advisory lock of the file for one append; the lock goes when it is released or the
// descriptor is closed.
class TFileLock {
public:
    explicit TFileLock(int fd) : FFd(fd) {
        while (flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TFileLock() { flock(FFd, LOCK_UN); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int FFd;
};

} // namespace

std::size_t TDayFile::Append(const AnsiString& fileName, const AnsiString& bytes,
                             const std::vector<std::size_t>& ends, int& error) {
    error = ENOENT;
    if (fileName.empty()) return 0;
    if (!Reach(fileName)) {
        error = errno;
        return 0;
    }
    std::size_t whole;
    {
        const TFileLock lock(FFd.Get());
        whole = AppendLocked(bytes, ends, error);
    }
    // After a failed write the file is opened afresh next time.
    if (error != 0) Close();
    return whole;
}

bool TDayFile::AppendLine(const AnsiString& fileName, const AnsiString& line) {
    int error;
    return TDayFile().Append(fileName, line + "\n", {line.size() + 1}, error) == line.size() + 1;
}

// With the lock held: the size is the file's now, after every other writer's append.
std::size_t TDayFile::AppendLocked(const AnsiString& bytes, const std::vector<std::size_t>& ends,
                                   int& error) {
    struct stat st {};
    if (fstat(FFd.Get(), &st) != 0) {
        error = errno;
        return 0;
    }
    const off_t start = st.st_size;
    // The line end a torn file gets goes first, on its own.
    const std::size_t lead = Torn(start) ? 1 : 0;
    std::size_t done = lead ? WriteAll("\n", error) : 0;
    if (done == lead) done += WriteAll(bytes, error);
    const std::size_t wrote = done - std::min(lead, done);
    std::size_t whole = 0;
    for (std::size_t end : ends)
        if (end <= wrote) whole = end;
    off_t end = start + off_t(std::min(lead, done) + whole);
    // A line cut short is taken back, but only while the file ends where this append left it:
    // a writer that took no lock may have written behind it.
    if (whole < wrote) {
        if (fstat(FFd.Get(), &st) == 0 && st.st_size == start + off_t(done)) {
            (void)!ftruncate(FFd.Get(), end);
        } else {
            end = -1;
        }
    }
    FEnd = end;
    return whole;
}

// Writes until all is written or the file refuses more; returns how much was written.
std::size_t TDayFile::WriteAll(const AnsiString& bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(FFd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(n);
    }
    return done;
}

void TDayFile::Close() {
    FFd.Close();
    FName.clear();
    FEnd = -1;
}

bool TDayFile::Reach(const AnsiString& fileName) {
    if (StillNamed(fileName)) return true;
    Close();
    constexpr int kFlags = O_APPEND | O_CREAT | O_NOFOLLOW;
    int fd = OpenRegularFile(fileName, O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES) fd = OpenRegularFile(fileName, O_WRONLY | kFlags);
    if (fd < 0) {
        // A symbolic link in the file's place.
        if (errno == ELOOP) errno = ENotRegularFile;
        return false;
    }
    FFd = UniqueFd(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    FName = fileName;
    FDevice = st.st_dev;
    FInode = st.st_ino;
    return true;
}

// The name still leads to the open file itself, not through a link.
bool TDayFile::StillNamed(const AnsiString& fileName) const {
    if (!FFd.Valid() || fileName != FName) return false;
    struct stat st {};
    if (lstat(fileName.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_dev == FDevice && st.st_ino == FInode;
}

// Whether the file's last line has no line end: only looked at when the file does not end
// where our last append left it.
bool TDayFile::Torn(off_t size) const {
    if (size <= 0 || size == FEnd) return false;
    char last = '\n';
    return pread(FFd.Get(), &last, 1, size - 1) == 1 && last != '\n' && last != '\r';
}
