#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <vector>

namespace {

TEST(MainLoop, TimersFireOnTheMainThreadInOrderOfDueTime) {
    std::vector<int> order;
    std::vector<int> ids;
    for (unsigned ms : {30u, 10u, 20u})
        ids.push_back(MainLoop().AddTimer(ms, [&order, ms] {
            EXPECT_TRUE(IsMainThread());
            order.push_back(static_cast<int>(ms));
        }));
    int never = 0;
    ids.push_back(MainLoop().AddTimer(0, [&never] { ++never; }));
    EXPECT_TRUE(MainLoop().PumpUntil([&] { return order.size() >= 3; }, 5000));
    for (int id : ids) MainLoop().RemoveTimer(id);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ((std::vector<int>(order.begin(), order.begin() + 3)), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(never, 0);
}

TEST(MainLoop, ExceptionsFromCallbacksGoToTheHandlerAndTheLoopGoesOn) {
    std::vector<AnsiString> reports;
    MainLoop().SetExceptionHandler([&](std::exception_ptr e) { reports.push_back(ExceptionMessage(e)); });
    bool after = false;
    MainLoop().Queue([] { throw Exception("queued failure"); });
    MainLoop().Queue([&] { after = true; });
    EXPECT_TRUE(MainLoop().PumpUntil([&] { return after; }, 5000));
    MainLoop().SetExceptionHandler(nullptr);
    EXPECT_EQ(reports, std::vector<AnsiString>{"queued failure"});
}

TEST(MainLoop, EventSourceDispatchAndRunUntilTerminate) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    AnsiString got;
    int id = MainLoop().AddEventSource(fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1) got += c;
        if (got == "ok") MainLoop().Terminate();
    });
    std::thread writer([&] { (void)!write(fds[1], "ok", 2); });
    MainLoop().Run();
    writer.join();
    MainLoop().RemoveEventSource(id);
    MainLoop().ResetTerminated();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(got, "ok");
}

} // namespace
