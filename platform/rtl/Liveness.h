// A component's liveness token: the one answer to "was I freed, or did my destruction begin,
// while I was calling out?" Code that calls out of a component (an application handler, a
// report) holds a TCall around the call; a request the component queued for later holds a
// TWatch. Both keep the token's state alive after the component is gone, so they may be asked
// afterwards. A watch may be copied to another thread and carried back, but it is asked, and
// the token ended, on the main thread only, as the components' handlers run.
#pragma once

#include <memory>

class TLiveness {
    struct TState {
        bool Ended = false;
        int Calls = 0;
    };

public:
    TLiveness() : FState(std::make_shared<TState>()) {}
    ~TLiveness() { FState->Ended = true; }
    TLiveness(const TLiveness&) = delete;
    TLiveness& operator=(const TLiveness&) = delete;

    // The component's destruction begins: watches see it gone from now on, and a call out
    // under way learns it when it returns. True when a call out is under way, i.e. a handler
    // of the component is freeing it.
    bool End() {
        FState->Ended = true;
        return FState->Calls > 0;
    }
    bool Ended() const { return FState->Ended; }
    // A call out of the component is on the stack: a nested call into it comes from a handler.
    bool InCall() const { return FState->Calls > 0; }

    class TWatch {
    public:
        TWatch() = default;
        bool Alive() const { return FState && !FState->Ended; }
        bool Gone() const { return !Alive(); }

    private:
        friend class TLiveness;
        explicit TWatch(std::shared_ptr<const TState> state) : FState(std::move(state)) {}
        std::shared_ptr<const TState> FState;
    };
    TWatch Watch() const { return TWatch(FState); }

    // Held around one call out of the component.
    class TCall {
    public:
        explicit TCall(const TLiveness& life) : FState(life.FState), FEndedBefore(FState->Ended) {
            ++FState->Calls;
        }
        ~TCall() { --FState->Calls; }
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;
        // The component's destruction began during the call: nothing of it may be touched.
        bool Ended() const { return FState->Ended && !FEndedBefore; }

    private:
        std::shared_ptr<TState> FState;
        bool FEndedBefore;
    };

private:
    std::shared_ptr<TState> FState;
};
