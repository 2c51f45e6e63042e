// UniqueFd: the one place where an owned descriptor is closed.
#include "platform/rtl/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.Release();
    }
    return *this;
}

int UniqueFd::Close() {
    if (FFd < 0) return 0;
    // Linux frees the descriptor even when close reports an error, so it is never retried.
    const int result = ::close(std::exchange(FFd, -1));
    return result < 0 ? errno : 0;
}
