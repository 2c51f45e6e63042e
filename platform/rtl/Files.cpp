// File and folder helpers of the runtime library (declared in SysUtils.h): existence tests,
// opening regular files only, folder creation and file-name surgery with "/" as the separator.
#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool FileExists(const AnsiString& fileName) {
    struct stat st {};
    return !fileName.empty() && stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

static int NotRegularError(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : ENotRegularFile;
}

int OpenRegularFile(const AnsiString& fileName, int flags, int mode) {
    struct stat st {};
    // Looked at before it is opened: opening some devices does something by itself.
    if (stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = NotRegularError(st);
        return -1;
    }
    int fd;
    do {
        fd = open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // The name may have been given to a FIFO or a device since: the open file decides.
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = NotRegularError(st);
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error == 0) return fd;
    close(fd);
    errno = error;
    return -1;
}

bool DirectoryExists(const AnsiString& dir) {
    struct stat st {};
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const AnsiString& dir) {
    if (dir.empty()) return false;
    AnsiString path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (DirectoryExists(path)) return true;
    size_t slash = path.rfind('/');
    if (slash != AnsiString::npos && slash > 0 && !ForceDirectories(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

bool DeleteFile(const AnsiString& fileName) { return unlink(fileName.c_str()) == 0; }

bool RenameFile(const AnsiString& oldName, const AnsiString& newName) {
    return std::rename(oldName.c_str(), newName.c_str()) == 0;
}

// Index just past the last folder separator, 0 when there is none.
static size_t NameStart(const AnsiString& fileName) {
    size_t slash = fileName.find_last_of('/');
    return slash == AnsiString::npos ? 0 : slash + 1;
}

static size_t ExtStart(const AnsiString& fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == AnsiString::npos || dot < NameStart(fileName)) return AnsiString::npos;
    return dot;
}

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& ext) {
    size_t dot = ExtStart(fileName);
    return (dot == AnsiString::npos ? fileName : fileName.substr(0, dot)) + ext;
}

AnsiString ExtractFileName(const AnsiString& fileName) {
    return fileName.substr(NameStart(fileName));
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
    return fileName.substr(0, NameStart(fileName));
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
    size_t dot = ExtStart(fileName);
    return dot == AnsiString::npos ? AnsiString() : fileName.substr(dot);
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
    return (!path.empty() && path.back() == '/') ? path : path + "/";
}
