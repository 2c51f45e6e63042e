// TLiveness: the one token by which a component's own code, having called out to an
// application handler, tells whether that handler destroyed the component. The component
// holds one and expires it as the first act of its destructor; a caller takes a watch before
// the call and asks it afterwards. A watch may be copied to another thread and asked there,
// but only the thread that destroys the component may rely on the answer staying true.
#pragma once

#include <memory>

class TLiveness {
public:
    class TWatch {
    public:
        TWatch() = default;
        bool Gone() const { return FToken.expired(); }
        bool Alive() const { return !Gone(); }

    private:
        friend class TLiveness;
        explicit TWatch(std::weak_ptr<const char> token) : FToken(std::move(token)) {}
        std::weak_ptr<const char> FToken;
    };

    TLiveness() = default;
    TLiveness(const TLiveness&) = delete;
    TLiveness& operator=(const TLiveness&) = delete;

    TWatch Watch() const { return TWatch(FToken); }
    // Every watch taken reports the component gone from now on.
    void Expire() { FToken.reset(); }

private:
    std::shared_ptr<const char> FToken = std::make_shared<const char>('\0');
};
