// The log window's open day file: appends of whole lines, with the file looked up by its name
// before each one.
#include "logging/DayFile.h"

#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::size_t TDayFile::Append(const AnsiString& fileName, const AnsiString& bytes,
                             const std::vector<std::size_t>& ends, int& error) {
    error = ENOENT;
    if (fileName.empty()) return 0;
    const off_t start = Reach(fileName);
    error = start < 0 ? errno : 0;
    if (start < 0) return 0;
    // The line end a torn file gets goes first, on its own.
    const std::size_t end = Torn(start) ? 1 : 0;
    const std::size_t total = end + bytes.size();
    std::size_t done = 0;
    while (done < total) {
        const char* from = done < end ? "\n" : bytes.data() + (done - end);
        const ssize_t n = write(FFd.Get(), from, done < end ? end - done : total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(n);
    }
    const std::size_t lead = std::min(end, done);
    std::size_t whole = 0;
    for (std::size_t end : ends)
        if (lead + end <= done) whole = end;
    if (lead + whole < done) (void)!ftruncate(FFd.Get(), start + off_t(lead + whole));
    FEnd = start + off_t(lead + whole);
    // After a failed write the file is opened afresh next time.
    if (error != 0) Close();
    return whole;
}

void TDayFile::Close() {
    FFd.Close();
    FName.clear();
    FEnd = -1;
}

off_t TDayFile::Reach(const AnsiString& fileName) {
    off_t size = 0;
    if (StillNamed(fileName, size)) return size;
    Close();
    int fd = OpenRegularFile(fileName, O_RDWR | O_APPEND | O_CREAT);
    if (fd < 0 && errno == EACCES) fd = OpenRegularFile(fileName, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return -1;
    FFd = UniqueFd(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        Close();
        errno = error;
        return -1;
    }
    FName = fileName;
    FDevice = st.st_dev;
    FInode = st.st_ino;
    return st.st_size;
}

bool TDayFile::StillNamed(const AnsiString& fileName, off_t& size) const {
    if (!FFd.Valid() || fileName != FName) return false;
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_dev != FDevice || st.st_ino != FInode) return false;
    size = st.st_size;
    return true;
}

// Whether the file's last line has no line end: only looked at when the file does not end
// where our last append left it.
bool TDayFile::Torn(off_t size) const {
    if (size <= 0 || size == FEnd) return false;
    char last = '\n';
    return pread(FFd.Get(), &last, 1, size - 1) == 1 && last != '\n' && last != '\r';
}
