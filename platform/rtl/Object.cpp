// Class identity and published-property lookup.
#include "platform/rtl/Object.h"

#include "platform/rtl/NameIndex.h"

#include <strings.h>

#include <algorithm>

struct TPropertyIndex {
    TNameTable<const TPropInfo*> ByName;
};

std::uint64_t NewClassSerial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

TClassInfo::~TClassInfo() { delete FPropertyIndex.load(); }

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

// A form sets dozens of properties on every window it builds, each found by its name: they are
// looked up in one table rather than class by class.
const TPropertyIndex& TClassInfo::PropertyIndex() const {
    if (const TPropertyIndex* index = FPropertyIndex.load(std::memory_order_acquire)) return *index;
    std::call_once(Indexed, [this] {
        auto* index = new TPropertyIndex;
        // Nearest class first: a property declared again is found as its class declares it.
        for (TClass c = this; c; c = c->Parent)
            for (const TPropInfo& p : c->OwnProperties()) index->ByName.Add(p.Name, &p);
        FPropertyIndex.store(index, std::memory_order_release);
    });
    return *FPropertyIndex.load(std::memory_order_acquire);
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
    const TPropInfo* const* found = PropertyIndex().ByName.Find(name);
    return found ? *found : nullptr;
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
