// The frame bound of paint passes.
#include "platform/vcl/PaintPacer.h"

bool TPaintPacer::Due(Clock::time_point now, bool workQueued) const {
    // A time before the last paint comes from another clock (one a test set): start afresh.
    if (!FPainted || now < FLast)
        return true;
    return now - FLast >= (workQueued ? Frame + Grace : Frame);
}

void TPaintPacer::Painted(Clock::time_point now) {
    FPainted = true;
    FLast = now;
}
