// The critical section under the standard lock guards: a guard holds it against other threads
// for its scope, the holding thread may enter again, and leaving the scope frees it.
#include "platform/rtl/SyncObjs.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

bool OtherThreadCanTake(TCriticalSection& cs) {
    bool took = false;
    std::thread other([&] {
        std::unique_lock attempt(cs, std::try_to_lock);
        took = attempt.owns_lock();
    });
    other.join();
    return took;
}

} // namespace

TEST(TCriticalSection, StandardGuardsHoldItForTheirScopeAndFreeItAfter) {
    TCriticalSection cs;
    {
        std::lock_guard held(cs);
        EXPECT_FALSE(OtherThreadCanTake(cs));
        std::unique_lock again(cs, std::try_to_lock);
        EXPECT_TRUE(again.owns_lock()) << "the holding thread enters again";
        again.unlock();
        EXPECT_FALSE(OtherThreadCanTake(cs)) << "the outer guard still holds it";
    }
    EXPECT_TRUE(OtherThreadCanTake(cs));
    {
        std::unique_lock held(cs);
        EXPECT_FALSE(OtherThreadCanTake(cs));
        held.unlock();
        EXPECT_TRUE(OtherThreadCanTake(cs));
    }
}
