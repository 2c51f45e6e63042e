// UniqueFd: owns one descriptor (a socket above all) and closes it exactly once: when it is
// closed, given another descriptor, or goes out of scope. -1 stands for none. Move-only; one
// thread at a time, as with the descriptor itself.
#pragma once

#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : FFd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : FFd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Hands the descriptor over without closing it.
    int Release() { return std::exchange(FFd, -1); }
    // Closes the descriptor held, if any, and holds none. Returns close's errno, 0 when it
    // succeeded or there was nothing to close.
    int Close();

private:
    int FFd = -1;
};
