// A component class living in a small test library that carries embedded resources, so that
// the resources (its form among them) can be found through the module containing the class.
#pragma once

#include "platform/rtl/Component.h"

class TResProbe : public TComponent {
    NV_CLASS(TResProbe, TComponent)
public:
    // Builds itself from the form resource named after its class.
    explicit TResProbe(TComponent* AOwner);
};

// Its form file (broken.dfm) names a property it does not have: reading it fails, and the error
// names the file it was embedded from.
class TBrokenProbe : public TComponent {
    NV_CLASS(TBrokenProbe, TComponent)
public:
    explicit TBrokenProbe(TComponent* AOwner);
};
