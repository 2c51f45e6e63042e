// The resource probe builds itself from its form resource, as form classes do.
#include "tests/rtl/restest/ResProbe.h"

#include "platform/rtl/FormReader.h"

NV_IMPLEMENT_CLASS(TResProbe, TComponent)

TResProbe::TResProbe(TComponent* AOwner) : TComponent(AOwner) {
    InitInheritedComponent(this, TResProbe::StaticClass());
}

NV_IMPLEMENT_CLASS(TBrokenProbe, TComponent)

TBrokenProbe::TBrokenProbe(TComponent* AOwner) : TComponent(AOwner) {
    InitInheritedComponent(this, TBrokenProbe::StaticClass());
}
