// TCriticalSection: mutual exclusion between threads, re-entrant for the thread that holds it.
// Any thread may call every operation; Leave only from the thread that entered.
#pragma once

#include "platform/rtl/Object.h"

#include <mutex>

class TCriticalSection : public TObject {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    // The standard's lockable names, so that std::lock_guard and std::unique_lock hold it.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex FMutex;
};
