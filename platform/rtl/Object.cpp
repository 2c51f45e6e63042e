// Class identity and published-property lookup.
#include "platform/rtl/Object.h"

#include "platform/rtl/NameIndex.h"

#include <strings.h>

#include <algorithm>

// Gives each class info its published members and lookups. Declare fills Props and Methods once,
// on first use; AllProperties walks the parent chain, while FindProperty and FindMethod use one
// name index per class, built once under call_once and published through an atomic pointer so
// later lookups skip the lock. It also holds the class-serial counter, TObject's root class info
// and TPersistent's default Assign/AssignTo pair.
struct TMemberIndex {
    TNameTable<const TPropInfo*> Props;
    TNameTable<const TPublishedMethod*> Methods;
};

// Pre-increment makes the first serial 1, so zero is never handed out.
std::uint64_t NewClassSerial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// The class info owns the index; when no lookup ever ran the pointer is null and the delete does
// nothing.
TClassInfo::~TClassInfo() { delete FMemberIndex.load(); }

void TClassInfo::EnsureDeclared() const {
    std::call_once(Declared, [this] {
        // The const_cast lets Declare fill the mutable Props and Methods; call_once makes
        // concurrent first callers wait for the one fill.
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
    // Lengths are compared first so strncasecmp covers whole names: "Caption" matches "caption"
    // but not "Captions".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
    // Recursing first puts the root class's properties at the front.
    std::vector<const TPropInfo*> props = Parent ? Parent->AllProperties()
                                                 : std::vector<const TPropInfo*>{};
    for (const TPropInfo& p : OwnProperties()) {
        auto same = std::find_if(props.begin(), props.end(),
                                 [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
        // A redeclared name overwrites the inherited pointer in place, so it keeps its inherited
        // position.
        if (same != props.end())
            *same = &p;
        else
            props.push_back(&p);
    }
    return props;
}

// A form sets dozens of properties on every window it builds, each found by its name, and binds
// its handlers by name: they are looked up in one table rather than class by class.
const TMemberIndex& TClassInfo::MemberIndex() const {
    // Acquire pairs with the release store below, so a non-null index seen here is fully built.
    if (const TMemberIndex* index = FMemberIndex.load(std::memory_order_acquire)) return *index;
    std::call_once(Indexed, [this] {
        auto* index = new TMemberIndex;
        // Nearest class first: a name declared again is found as its class declares it.
        for (TClass c = this; c; c = c->Parent) {
            for (const TPropInfo& p : c->OwnProperties()) index->Props.Add(p.Name, &p);
            for (const TPublishedMethod& m : c->OwnMethods()) index->Methods.Add(m.Name, &m);
        }
        FMemberIndex.store(index, std::memory_order_release);
    });
    // By now call_once has run in some thread and the pointer is set.
    return *FMemberIndex.load(std::memory_order_acquire);
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
    const TPropInfo* const* found = MemberIndex().Props.Find(name);
    return found ? *found : nullptr;
}

const TPublishedMethod* TClassInfo::FindMethod(std::string_view name) const {
    const TPublishedMethod* const* found = MemberIndex().Methods.Find(name);
    return found ? *found : nullptr;
}

const TPublishedMethod* TClassInfo::FindMethodByCode(const TMethodCode& code) const {
    // Methods are matched by their code bytes, nearest class first, without the name index.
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

// Reached when no override handles the pair, so Assign ends in EConvertError naming both classes.
void TPersistent::AssignTo(TPersistent* dest) {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}
