// Class identity and published-property lookup.
#include "platform/rtl/Object.h"

#include <strings.h>

#include <algorithm>

void TClassInfo::EnsureDeclared() const {
    std::call_once(Declared, [this] {
        if (Declare) Declare(const_cast<TClassInfo&>(*this));
    });
}

const std::vector<TPropInfo>& TClassInfo::OwnProperties() const {
    EnsureDeclared();
    return Props;
}

const std::vector<TPublishedMethod>& TClassInfo::OwnMethods() const {
    EnsureDeclared();
    return Methods;
}

static bool SameText(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
    std::vector<const TPropInfo*> props = Parent ? Parent->AllProperties()
                                                 : std::vector<const TPropInfo*>{};
    for (const TPropInfo& p : OwnProperties()) {
        auto same = std::find_if(props.begin(), props.end(),
                                 [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
        if (same != props.end())
            *same = &p;
        else
            props.push_back(&p);
    }
    return props;
}

const TPropInfo* TClassInfo::FindProperty(const AnsiString& name) const {
    for (TClass c = this; c; c = c->Parent)
        for (const TPropInfo& p : c->OwnProperties())
            if (SameText(p.Name, name)) return &p;
    return nullptr;
}

const TPublishedMethod* TClassInfo::FindMethod(const AnsiString& name) const {
    for (TClass c = this; c; c = c->Parent)
        for (const TPublishedMethod& m : c->OwnMethods())
            if (SameText(m.Name, name)) return &m;
    return nullptr;
}

const TPublishedMethod* TClassInfo::FindMethodByCode(const TMethodCode& code) const {
    for (TClass c = this; c; c = c->Parent)
        for (const TPublishedMethod& m : c->OwnMethods())
            if (m.Code == code) return &m;
    return nullptr;
}

bool TClassInfo::InheritsFrom(TClass ancestor) const {
    for (TClass c = this; c; c = c->Parent)
        if (c == ancestor) return true;
    return false;
}

TClass TObject::StaticClass() {
    static const TClassInfo info{"TObject", nullptr};
    return &info;
}

NV_IMPLEMENT_CLASS(TPersistent, TObject)

void TPersistent::Assign(TPersistent* source) {
    if (source)
        source->AssignTo(this);
    else
        throw EConvertError("Cannot assign nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent* dest) {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}
