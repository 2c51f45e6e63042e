// Applying a parsed form to components, with clean-up of everything created on error.
#include "platform/rtl/FormReader.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/FormText.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

bool Same(const AnsiString& a, const AnsiString& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

AnsiString Joined(const std::vector<AnsiString>& names) {
    AnsiString out;
    for (const AnsiString& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// A value as the file gave it, for error messages; long texts are cut.
AnsiString Shown(const TFormValue& v) {
    constexpr std::size_t kLongest = 40;
    switch (v.Kind) {
    case TFormValue::Integer: return std::to_string(v.Int);
    case TFormValue::Float: return FormFloatText(v.Real);
    case TFormValue::Ident: return v.Str;
    case TFormValue::Text:
        return v.Str.size() > kLongest ? QuoteFormText(v.Str.substr(0, kLongest)) + "..."
                                       : QuoteFormText(v.Str);
    case TFormValue::Set: return "[" + Joined(v.Names) + "]";
    case TFormValue::Collection: return "a collection";
    case TFormValue::Binary: return "binary data";
    default: return "a list";
    }
}

// What a property of that kind takes, for error messages.
AnsiString Expected(const TPropInfo& p) {
    switch (p.Kind) {
    case TPropKind::Bool: return "True or False";
    case TPropKind::Enum:
    case TPropKind::Set: return "one of " + Joined(p.ValueNames);
    case TPropKind::Text: return "a string";
    case TPropKind::Binary: return "binary data in braces";
    case TPropKind::Float: return "a number";
    case TPropKind::Color: return "a colour: a number or a colour name";
    case TPropKind::Persistent:
        return "allowed; give its properties one by one (" + p.Name + ".X = ...)";
    case TPropKind::Collection: return "a collection of items in < >";
    case TPropKind::Component: return "a component name";
    case TPropKind::Event: return "a method name";
    default: return "an integer";
    }
}

struct TFixup {
    TObject* Object;
    const TPropInfo* Prop;
    AnsiString Target;
    int Line;
    std::vector<TObject*> Items; // the collection items the object was read under
};

// A handler named in the file, bound to the root's method, waiting for the form to be in.
struct THandler {
    TObject* Object;
    const TPropInfo* Prop;
    std::any Closure;
    AnsiString What;
    int Line;
    std::vector<TObject*> Items;
    bool Assigned = false;
};

// A property's name for error messages ("lbEventList.Font.Height"), put together only when a
// message needs it: a read names every property it sets, and almost never fails.
struct TWhat {
    const AnsiString& Path;
    const AnsiString& Name;
    operator AnsiString() const { return Path + "." + Name; }
};

AnsiString operator+(const char* text, const TWhat& what) { return text + AnsiString(what); }
AnsiString operator+(const AnsiString& text, const TWhat& what) { return text + AnsiString(what); }

} // namespace

class TReader {
public:
    TReader(TComponent* root, const AnsiString& source, const TFormReadOptions& options,
            const TFormLookups* known = nullptr, TFormLookups* found = nullptr)
        : FRoot(root), FSource(source), FOptions(options), FKnown(known), FFound(found) {
        // Room for a usual form at once, rather than growing one element at a time.
        FLoaded.reserve(16);
        FCreated.reserve(16);
        FHandlers.reserve(8);
    }
    void ReadRoot(const TFormObject& node);
    void Abandon();

private:
    [[noreturn]] void Fail(int line, const AnsiString& what) const {
        throw EReadError(FormErrorPrefix(FSource, line) + what, line);
    }
    // "Invalid property value for Led1.Colour: Purple is not one of Red, ..."
    [[noreturn]] void Invalid(const TFormValue& v, const TWhat& what, const AnsiString& given,
                              const TPropInfo& p) const {
        Fail(v.Line,
             "Invalid property value for " + what + ": " + given + " is not " + Expected(p));
    }
    void Begin(TComponent* c) {
        c->FComponentState.Include(csLoading);
        c->FComponentState.Include(csReading);
        FLoaded.push_back(c);
    }
    void ReadChild(const TFormObject& node, TComponent* parent);
    TComponent* ChildFor(const TFormObject& node);
    void ReadProps(TObject* obj, const std::vector<TFormProp>& props, const AnsiString& path);
    void ReadProp(TObject* obj, const TFormProp& prop, const AnsiString& path);
    const TPropInfo* Property(const TObject* target, std::string_view name);
    void SetValue(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what);
    static bool Writable(const TPropInfo& p);
    std::int64_t Ordinal(const TPropInfo& p, const TFormValue& v, const TWhat& what) const;
    std::int64_t KnownOrdinal(const TPropInfo& p, const TFormValue& v, const TWhat& what);
    void ReadCollection(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what);
    void Fixups();
    void AssignHandlers();
    void ForgetItemsOf(const TCollection& col);

    TComponent* FRoot;
    const AnsiString& FSource;
    const TFormReadOptions& FOptions;
    std::vector<TComponent*> FLoaded;
    std::vector<TComponent*> FCreated;
    std::vector<TFixup> FFixups;
    std::vector<THandler> FHandlers;
    std::vector<TObject*> FItemPath;
    const TFormLookups* FKnown;
    TFormLookups* FFound;
    std::size_t FLookups = 0;
    std::size_t FValueLookup = 0; // the lookup that found the property being set
    bool FValueKnown = false;     // ... and whether the read before made it too
    bool FLastKnown = false;
};

void TReader::ReadRoot(const TFormObject& node) {
    bool fits = false;
    for (TClass c = FRoot->ClassType(); c && !fits; c = c->Parent) fits = Same(c->Name, node.ClassName);
    if (!fits && !FOptions.AnyRootClass)
        Fail(node.Line, "Class " + node.ClassName + " does not fit " + FRoot->ClassName());
    Begin(FRoot);
    if (!node.Name.empty() && !Same(FRoot->Name(), node.Name)) {
        // Under an owner that already has a component of this name, a suffix keeps it unique.
        AnsiString name = node.Name;
        for (int i = 1; FRoot->Owner() && FRoot->Owner()->FindComponent(name); ++i)
            name = node.Name + "_" + std::to_string(i);
        try {
            FRoot->SetName(name);
        } catch (const Exception& e) {
            Fail(node.Line, e.Message());
        }
    }
    ReadProps(FRoot, node.Props, node.Name.empty() ? node.ClassName : node.Name);
    for (const TFormObject& child : node.Children) ReadChild(child, FRoot);
    Fixups();
    AssignHandlers();
    for (TComponent* c : FLoaded) c->FComponentState.Exclude(csReading);
    for (TComponent* c : FLoaded) c->Loaded();
}

TComponent* TReader::ChildFor(const TFormObject& node) {
    if (TComponent* existing = FRoot->FindComponent(node.Name)) {
        if (!Same(existing->ClassName(), node.ClassName))
            Fail(node.Line, "Component " + node.Name + " is a " + existing->ClassName() +
                                ", not a " + node.ClassName);
        return existing;
    }
    if (node.Inherited) Fail(node.Line, "Inherited component " + node.Name + " not found");
    TClass cls = GetClass(node.ClassName);
    if (!cls)
        Fail(node.Line, "Class " + node.ClassName +
                            " not found; a form file can name only registered classes "
                            "(RegisterClasses)");
    if (!cls->InheritsFrom(TComponent::StaticClass()) || !cls->Create)
        Fail(node.Line, "Class " + node.ClassName + " cannot be created by a form");
    TComponent* c = nullptr;
    try {
        // Created with the root as its owner, as in the framework: a component may need its
        // owner in its constructor (a placement keeper looks after the form that owns it).
        c = static_cast<TComponent*>(cls->Create(FRoot));
        FCreated.push_back(c);
        c->SetName(node.Name);
    } catch (const EReadError&) {
        throw;
    } catch (const Exception& e) {
        Fail(node.Line, e.Message());
    }
    return c;
}

void TReader::ReadChild(const TFormObject& node, TComponent* parent) {
    TComponent* c = ChildFor(node);
    Begin(c);
    c->SetParentComponent(parent);
    ReadProps(c, node.Props, node.Name);
    for (const TFormObject& child : node.Children) ReadChild(child, c);
}

void TReader::ReadProps(TObject* obj, const std::vector<TFormProp>& props,
                        const AnsiString& path) {
    for (const TFormProp& p : props) ReadProp(obj, p, path);
}

void TReader::ReadProp(TObject* obj, const TFormProp& prop, const AnsiString& path) {
    const TWhat what{path, prop.Name};
    TObject* target = obj;
    std::string_view rest = prop.Name;
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
        const TPropInfo* p = Property(target, rest.substr(0, dot));
        TObject* inner = p && p->Kind == TPropKind::Persistent ? p->GetObject(target) : nullptr;
        if (!inner) Fail(prop.Line, "Property " + what + " does not exist");
        target = inner;
        rest = rest.substr(dot + 1);
    }
    const TPropInfo* p = Property(target, rest);
    if (!p) Fail(prop.Line, "Property " + what + " does not exist");
    if (!Writable(*p)) Fail(prop.Line, "Property " + what + " is read-only");
    FValueLookup = FLookups - 1;
    FValueKnown = FLastKnown;
    try {
        SetValue(target, *p, prop.Value, what);
    } catch (const EReadError&) {
        throw;
    } catch (const Exception& e) {
        Fail(prop.Line, "Invalid value for " + what + ": " + e.Message());
    }
}

// A read of a kept form meets the same names in the same order as the read before it: where
// the object is of the class it was then, the property found then is the answer.
const TPropInfo* TReader::Property(const TObject* target, std::string_view name) {
    const TClass cls = target->ClassType();
    const std::size_t at = FLookups++;
    FLastKnown = false;
    if (FKnown && at < FKnown->size()) {
        const TFormLookup& known = (*FKnown)[at];
        FLastKnown = known.Class == cls && known.ClassSerial == cls->Serial &&
                     known.Name.data() == name.data() && known.Name.size() == name.size();
        if (FLastKnown) return known.Prop;
    }
    const TPropInfo* p = cls->FindProperty(name);
    if (FFound) FFound->push_back({cls, cls->Serial, name, p});
    return p;
}

// A property without a setter for its kind can be published for reading only; a form file
// naming it is refused rather than calling a setter that is not there.
bool TReader::Writable(const TPropInfo& p) {
    switch (p.Kind) {
    case TPropKind::Text:
    case TPropKind::Binary: return bool(p.SetText);
    case TPropKind::Float: return bool(p.SetFloat);
    case TPropKind::Persistent:
    case TPropKind::Collection: return bool(p.GetObject);
    case TPropKind::Component: return bool(p.SetObject);
    case TPropKind::Event: return bool(p.SetEvent);
    default: return bool(p.SetOrd);
    }
}

std::int64_t TReader::Ordinal(const TPropInfo& p, const TFormValue& v, const TWhat& what) const {
    auto bad = [&]() -> std::int64_t { Invalid(v, what, Shown(v), p); };
    std::int64_t n = 0;
    switch (p.Kind) {
    case TPropKind::Bool:
        if (v.Kind != TFormValue::Ident) bad();
        if (Same(v.Str, "True")) return 1;
        if (Same(v.Str, "False")) return 0;
        return bad();
    case TPropKind::Enum:
        if (v.Kind != TFormValue::Ident) bad();
        for (std::size_t i = 0; i < p.ValueNames.size(); ++i)
            if (Same(p.ValueNames[i], v.Str)) return std::int64_t(i);
        return bad();
    case TPropKind::Set:
        if (v.Kind != TFormValue::Set) bad();
        for (const AnsiString& name : v.Names) {
            std::size_t i = 0;
            while (i < p.ValueNames.size() && !Same(p.ValueNames[i], name)) ++i;
            if (i >= p.ValueNames.size() || i >= 64) Invalid(v, what, name, p);
            n |= std::int64_t(1) << i;
        }
        return n;
    default:
        if (v.Kind == TFormValue::Integer)
            n = v.Int;
        else if (v.Kind != TFormValue::Ident ||
                 !((p.NameToValue && p.NameToValue(v.Str, n)) || NameToInteger(p.Kind, v.Str, n)))
            bad();
        if (p.Kind == TPropKind::Word16 && (n < 0 || n > 0xFFFF))
            Fail(v.Line, "Value " + Shown(v) + " out of range for " + what + " (0 to 65535)");
        if (n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::uint32_t>::max())
            Fail(v.Line, "Value " + Shown(v) + " out of range for " + what +
                             " (a 32-bit integer)");
        return n;
    }
}

// The value a read before converted for the same property of the same form, while the names of
// values are as they were then; a read that notes its lookups notes the value with them.
std::int64_t TReader::KnownOrdinal(const TPropInfo& p, const TFormValue& v, const TWhat& what) {
    const std::uint64_t names = IntegerNamesGeneration();
    if (FValueKnown) {
        const TFormLookup& known = (*FKnown)[FValueLookup];
        if (known.HasOrdinal && known.NamesGeneration == names) return known.Ordinal;
    }
    const std::int64_t n = Ordinal(p, v, what);
    if (FFound && FValueLookup < FFound->size() && (*FFound)[FValueLookup].Prop == &p) {
        TFormLookup& found = (*FFound)[FValueLookup];
        found.HasOrdinal = true;
        found.Ordinal = n;
        found.NamesGeneration = names;
    }
    return n;
}

void TReader::SetValue(TObject* obj, const TPropInfo& p, const TFormValue& v,
                       const TWhat& what) {
    auto bad = [&] { Invalid(v, what, Shown(v), p); };
    switch (p.Kind) {
    case TPropKind::Text:
        if (v.Kind != TFormValue::Text) bad();
        return p.SetText(obj, v.Str);
    case TPropKind::Binary:
        if (v.Kind != TFormValue::Binary) bad();
        return p.SetText(obj, v.Str);
    case TPropKind::Float:
        if (v.Kind == TFormValue::Float) return p.SetFloat(obj, v.Real);
        if (v.Kind == TFormValue::Integer) return p.SetFloat(obj, double(v.Int));
        if (v.Kind == TFormValue::Ident && Same(v.Str, "NAN")) return p.SetFloat(obj, NAN);
        if (v.Kind == TFormValue::Ident && Same(v.Str, "INF")) return p.SetFloat(obj, INFINITY);
        if (v.Kind == TFormValue::Ident && Same(v.Str, "-INF")) return p.SetFloat(obj, -INFINITY);
        return bad();
    case TPropKind::Persistent: return bad();
    case TPropKind::Collection: return ReadCollection(obj, p, v, what);
    case TPropKind::Component:
        if (v.Kind != TFormValue::Ident) bad();
        FFixups.push_back({obj, &p, v.Str, v.Line, FItemPath});
        return;
    case TPropKind::Event: {
        if (v.Kind != TFormValue::Ident) bad();
        const TPublishedMethod* m = FRoot->ClassType()->FindMethod(v.Str);
        if (!m && FOptions.MissingHandler) return FOptions.MissingHandler({v.Str, what, v.Line});
        if (!m) Fail(v.Line, "Method " + v.Str + " not found in " + FRoot->ClassName());
        FHandlers.push_back({obj, &p, m->Bind(FRoot), what, v.Line, FItemPath});
        return;
    }
    default: p.SetOrd(obj, KnownOrdinal(p, v, what));
    }
}

void TReader::ReadCollection(TObject* obj, const TPropInfo& p, const TFormValue& v,
                             const TWhat& what) {
    auto* col = dynamic_cast<TCollection*>(p.GetObject(obj));
    if (v.Kind != TFormValue::Collection || !col) Invalid(v, what, Shown(v), p);
    col->BeginUpdate();
    try {
        ForgetItemsOf(*col);
        col->Clear();
        for (const auto& props : v.Items) {
            FItemPath.push_back(col->Add());
            ReadProps(FItemPath.back(), props, what);
            FItemPath.pop_back();
        }
    } catch (...) {
        col->EndUpdate();
        throw;
    }
    col->EndUpdate();
}

// A collection given twice frees the items the first read into: nothing may wait to be set on
// them, nor on anything they hold.
void TReader::ForgetItemsOf(const TCollection& col) {
    for (int i = 0; i < col.Count(); ++i) {
        const TObject* item = col.Items(i);
        auto under = [item](const auto& pending) {
            const auto& items = pending.Items;
            return std::find(items.begin(), items.end(), item) != items.end();
        };
        std::erase_if(FFixups, under);
        std::erase_if(FHandlers, under);
    }
}

void TReader::Fixups() {
    for (const TFixup& f : FFixups) {
        TComponent* target = Same(f.Target, FRoot->Name()) ? FRoot : FRoot->FindComponent(f.Target);
        if (!target) Fail(f.Line, "Component " + f.Target + " not found");
        if (f.Prop->ObjectClass && !target->InheritsFrom(f.Prop->ObjectClass))
            Fail(f.Line, "Component " + f.Target + " does not fit property " + f.Prop->Name);
        if (!f.Prop->SetObject) Fail(f.Line, "Property " + f.Prop->Name + " is read-only");
        f.Prop->SetObject(f.Object, target);
    }
}

// The form's handlers are assigned once every component and reference is in, so that no
// component calls into the form while the form's own members are still unset: a setter that
// reports a change (a lamp switched on by its State) stays quiet during the read.
void TReader::AssignHandlers() {
    for (THandler& h : FHandlers) {
        try {
            h.Prop->SetEvent(h.Object, h.Closure);
        } catch (const Exception& e) {
            Fail(h.Line, "Invalid value for " + h.What + ": " + e.Message());
        }
        h.Assigned = true;
    }
}

void TReader::Abandon() {
    // The handlers go first: a component torn down here may report its end (a server its
    // destruction) to a form that never finished reading.
    for (const THandler& h : FHandlers)
        if (h.Assigned) h.Prop->SetEvent(h.Object, std::any());
    // States first: the components created by this read are about to be freed.
    for (TComponent* c : FLoaded) {
        c->FComponentState.Exclude(csReading);
        c->FComponentState.Exclude(csLoading);
    }
    for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) delete *it;
}

void ReadComponentFromText(const AnsiString& text, TComponent* root, const AnsiString& sourceName) {
    ReadComponentFromText(text, root, sourceName, TFormReadOptions{});
}

namespace {

void ReadTree(const TFormObject& tree, TComponent* root, const AnsiString& sourceName,
              const TFormReadOptions& options, const TFormLookups* known, TFormLookups* found) {
    TReader reader(root, sourceName, options, known, found);
    try {
        reader.ReadRoot(tree);
    } catch (const EReadError&) {
        reader.Abandon();
        throw;
    }
}

} // namespace

void ReadComponentFromText(const AnsiString& text, TComponent* root, const AnsiString& sourceName,
                           const TFormReadOptions& options) {
    ReadTree(ParseFormText(text, sourceName), root, sourceName, options, nullptr, nullptr);
}

void ReadComponentFromTree(const TFormObject& tree, TComponent* root, const AnsiString& sourceName,
                           const TFormLookups* known, TFormLookups* found) {
    static const TFormReadOptions plain;
    ReadTree(tree, root, sourceName, plain, known, found);
}

TComponent* CreateComponentFromText(const AnsiString& text, TComponent* owner,
                                    const AnsiString& sourceName) {
    TFormObject tree = ParseFormText(text, sourceName);
    TClass cls = GetClass(tree.ClassName);
    if (!cls || !cls->InheritsFrom(TComponent::StaticClass()) || !cls->Create)
        throw EReadError(FormErrorPrefix(sourceName, tree.Line) + "Class " + tree.ClassName +
                             " not found", tree.Line);
    auto* root = static_cast<TComponent*>(cls->Create(owner));
    const TFormReadOptions options;
    TReader reader(root, sourceName, options);
    try {
        reader.ReadRoot(tree);
    } catch (...) {
        reader.Abandon();
        delete root;
        throw;
    }
    return root;
}
