// The descriptor owner: closes what it holds once, at the end of its scope, on Close, and when
// it is given another; a move or a release hands the descriptor over without closing it.
#include "platform/rtl/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct TPipe {
    int Read = -1, Write = -1;
    TPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) Read = fds[0], Write = fds[1];
    }
};

} // namespace

TEST(UniqueFd, ClosesAtScopeEndOnCloseAndWhenGivenAnother) {
    TPipe p;
    ASSERT_TRUE(IsOpen(p.Read) && IsOpen(p.Write));
    {
        UniqueFd owner(p.Read);
        EXPECT_TRUE(IsOpen(p.Read));
    }
    EXPECT_FALSE(IsOpen(p.Read));

    UniqueFd closing(p.Write);
    EXPECT_EQ(closing.Close(), 0);
    EXPECT_FALSE(closing.Valid());
    EXPECT_FALSE(IsOpen(p.Write));
    EXPECT_EQ(closing.Close(), 0) << "nothing is left to close";

    TPipe q;
    UniqueFd replaced(q.Read);
    replaced = UniqueFd(q.Write);
    EXPECT_FALSE(IsOpen(q.Read));
    EXPECT_TRUE(IsOpen(q.Write));
    EXPECT_EQ(replaced.Get(), q.Write);
}

TEST(UniqueFd, MoveAndReleaseHandTheDescriptorOverOpen) {
    TPipe p;
    UniqueFd first(p.Read);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_TRUE(IsOpen(p.Read));
    UniqueFd& same = second;
    second = std::move(same);
    EXPECT_TRUE(IsOpen(p.Read)) << "moving onto itself keeps the descriptor";
    {
        UniqueFd third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), p.Read);
        EXPECT_EQ(third.Release(), p.Read);
    }
    EXPECT_TRUE(IsOpen(p.Read));
    ::close(p.Read);
    ::close(p.Write);
}

TEST(UniqueFd, CloseReportsTheSystemsError) {
    TPipe p;
    // A number far above the pipe's that is free again once closed here.
    const int stale = ::fcntl(p.Read, F_DUPFD_CLOEXEC, 900);
    ASSERT_GE(stale, 900);
    ::close(stale);
    UniqueFd owner(stale);
    EXPECT_EQ(owner.Close(), EBADF);
    EXPECT_FALSE(owner.Valid());
    ::close(p.Read);
    ::close(p.Write);
}
