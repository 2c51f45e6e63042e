// Applying a parsed form to components, with clean-up of everything created on error.
#include "platform/rtl/FormReader.h"

#include "platform/rtl/ClassCatalog.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/FormText.h"
#include "platform/rtl/NameIndex.h"
#include "platform/rtl/NearestNames.h"

#include <algorithm>
#include <cmath>
#include <forward_list>
#include <limits>
#include <exception>
#include <string_view>

namespace {

bool Same(std::string_view a, std::string_view b) { return SameName(a, b); }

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

// A property's name for error messages ("lbEventList.Font.Height"), put together only when a
// message needs it: a read names every property it sets, and almost never fails. Both parts
// lie in the parsed form or in the reader, which outlive everything the read keeps.
struct TWhat {
    const AnsiString* Path;
    const AnsiString* Name;
    operator AnsiString() const { return *Path + "." + *Name; }
};

// What a read keeps of the form's text outlives the text's objects: a form read as it is parsed
// holds each object only while it is applied.
struct TFixup {
    TObject* Object;
    const TPropInfo* Prop;
    AnsiString Target; // the component's name as the form gives it
    int Line;
    std::vector<TObject*> Items; // the collection items the object was read under
};

// A handler named in the file, bound to the root's method, waiting for the form to be in.
struct THandler {
    TObject* Object;
    const TPropInfo* Prop;
    std::any Closure;
    AnsiString Path, Name; // the property's name for a message, as TWhat gives it
    int Line;
    std::vector<TObject*> Items;
    bool Assigned = false;
};

// Where the read of one property stands with the lookups: what the read before found for it,
// and the place this read notes what it finds.
struct TPropNote {
    static constexpr std::size_t kNone = std::size_t(-1);
    const TFormLookup* Known = nullptr;
    std::size_t Found = kNone;
};

// The suggestion for a misspelt property of the class.
AnsiString NearestProperty(TClass cls, std::string_view given) {
    std::vector<AnsiString> names;
    for (const TPropInfo* p : cls->AllProperties()) names.push_back(p->Name);
    return DidYouMean(given, names);
}

AnsiString NearestMethod(TClass cls, std::string_view given) {
    std::vector<AnsiString> names;
    for (TClass c = cls; c; c = c->Parent)
        for (const TPublishedMethod& m : c->OwnMethods()) names.push_back(m.Name);
    return DidYouMean(given, names);
}

AnsiString NearestClass(std::string_view given) {
    std::vector<AnsiString> names;
    for (TClass c : RegisteredClasses()) names.push_back(c->Name);
    return DidYouMean(given, names);
}

// What to add to the message for a value a property does not take: the nearest of its names,
// or for a text, how to write it.
AnsiString Hint(const TPropInfo& p, const TFormValue& v, std::string_view given) {
    switch (p.Kind) {
    case TPropKind::Bool: return DidYouMean(given, {"True", "False"});
    case TPropKind::Enum:
    case TPropKind::Set: return DidYouMean(given, p.ValueNames);
    case TPropKind::Text:
        if (v.Kind != TFormValue::Ident) return {};
        return "; texts are written in quotes: " + QuoteFormText(v.Str);
    default: return {};
    }
}

bool IsClass(TClass actual, TClass cls, std::uint64_t serial) {
    return actual == cls && actual->Serial == serial;
}

AnsiString operator+(const char* text, const TWhat& what) { return text + AnsiString(what); }
AnsiString operator+(const AnsiString& text, const TWhat& what) { return text + AnsiString(what); }

} // namespace

// The reader is the library's own: hidden from other modules, its calls to itself are direct.
class [[gnu::visibility("hidden")]] TReader {
public:
    TReader(TComponent* root, const AnsiString& source, const TFormReadOptions& options,
            const TFormLookups* known = nullptr, TFormLookups* found = nullptr)
        : FRoot(root), FSource(source), FOptions(options), FKnown(known), FFound(found) {
        // Room for a usual form at once, rather than growing one element at a time.
        FLoaded.reserve(16);
        FCreated.reserve(16);
        FHandlers.reserve(8);
        const TClass rootClass = root->ClassType();
        FMethodsKnown = known && IsClass(rootClass, known->Root, known->RootSerial);
        if (found) {
            found->Root = rootClass;
            found->RootSerial = rootClass->Serial;
        }
    }
    // Reads the whole tree.
    void ReadRoot(const TFormObject& node);
    // The same in steps, for a form handed on object by object: the root's own properties,
    // each other object's with the component it encloses it in, and what waits for the whole
    // form. Each gives the component the object is read into.
    TComponent* OpenRoot(const TFormObject& node);
    TComponent* OpenChild(const TFormObject& node, TComponent* parent);
    // Told of an object whose properties are still to be parsed: the root's index of names is
    // asked for its name ahead, so that in a form larger than the cache the wait overlaps the
    // parse.
    void Expect(const TFormObject& node) const { FRoot->FNameIndex.Prefetch(node.Name); }
    void Finish();
    void Abandon();
    // Missing handlers are kept until ReportMissingHandlers rather than reported as met.
    void DeferMissingHandlers() { FDeferMissing = true; }
    void ReportMissingHandlers();

private:
    [[noreturn]] void Fail(int line, const AnsiString& what) const {
        throw EReadError(FormErrorPrefix(FSource, line) + what, line);
    }
    // "Invalid property value for Led1.Colour: Purple is not one of Red, ..."
    [[noreturn]] void Invalid(const TFormValue& v, const TWhat& what, const AnsiString& given,
                              const TPropInfo& p) const {
        Fail(v.Line, "Invalid property value for " + what + ": " + given + " is not " +
                         Expected(p) + Hint(p, v, given));
    }
    void Begin(TComponent* c) {
        c->FComponentState.Include(csLoading);
        c->FComponentState.Include(csReading);
        FLoaded.push_back(c);
    }
    void ReadChild(const TFormObject& node, TComponent* parent);
    TComponent* ChildFor(const TFormObject& node);
    TClass RegisteredClass(const TFormObject& node);
    void ReadProps(TObject* obj, const std::vector<TFormProp>& props, const AnsiString& path);
    const TFormLookup* Known(const TFormProp& prop, TClass cls, TObject*& target);
    bool SetKnownOrdinal(TObject* target, const TFormLookup& known, const TFormProp& prop,
                         const AnsiString& path);
    void ReadProp(TObject* target, const TFormLookup* known, const TFormProp& prop,
                  const AnsiString& path);
    const TPropInfo* LookUp(const TFormProp& prop, const TWhat& what, TObject*& target);
    void SetValue(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what,
                  const TPropNote& note);
    void AddHandler(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what,
                    const TPropNote& note);
    std::int64_t Ordinal(const TPropInfo& p, const TFormValue& v, const TWhat& what) const;
    std::int64_t KnownOrdinal(const TPropInfo& p, const TFormValue& v, const TWhat& what,
                              const TPropNote& note);
    void ReadCollection(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what);
    void Fixups();
    void AssignHandlers();
    void EndReading();
    // The component's first line (its class) and the line of its state.
    static void Prefetch(const TComponent* c) {
        __builtin_prefetch(c);
        __builtin_prefetch(&c->FComponentState);
    }
    void ForgetItemsOf(const TCollection& col);

    TComponent* FRoot;
    const AnsiString& FSource;
    const TFormReadOptions& FOptions;
    std::vector<TComponent*> FLoaded;
    std::vector<TComponent*> FCreated;
    std::vector<TFixup> FFixups;
    std::vector<THandler> FHandlers;
    std::vector<TObject*> FItemPath;
    std::forward_list<AnsiString> FItemPaths; // the names collection items are read under
    const TFormLookups* FKnown;
    TFormLookups* FFound;
    bool FMethodsKnown = false; // the methods known were found in the root's class
    // Values given as names are converted as the names are registered when the read starts.
    const std::uint64_t FNames = IntegerNamesGeneration();
    std::size_t FPropsRead = 0;
    std::size_t FClassesRead = 0;
    bool FDeferMissing = false;
    std::vector<TMissingHandler> FMissing;
};

void TReader::ReportMissingHandlers() {
    for (const TMissingHandler& missing : FMissing) FOptions.MissingHandler(missing);
    FMissing.clear();
}

void TReader::ReadRoot(const TFormObject& node) {
    OpenRoot(node);
    for (const TFormObject& child : node.Children) ReadChild(child, FRoot);
    Finish();
}

TComponent* TReader::OpenRoot(const TFormObject& node) {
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
    return FRoot;
}

void TReader::Finish() {
    Fixups();
    AssignHandlers();
    EndReading();
}

// Each of these passes meets every component read, and a large form's components no longer
// lie in the cache: each is asked for a few components ahead, so that the waits overlap.
void TReader::EndReading() {
    constexpr std::size_t kAhead = 8;
    const std::size_t count = FLoaded.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) Prefetch(FLoaded[i + kAhead]);
        FLoaded[i]->FComponentState.Exclude(csReading);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) Prefetch(FLoaded[i + kAhead]);
        FLoaded[i]->Loaded();
    }
}

TComponent* TReader::ChildFor(const TFormObject& node) {
    if (TComponent* existing = FRoot->FindComponent(node.Name)) {
        if (!Same(existing->ClassType()->Name, node.ClassName))
            Fail(node.Line, "Component " + node.Name + " is a " + existing->ClassName() +
                                ", not a " + node.ClassName);
        return existing;
    }
    if (node.Inherited) Fail(node.Line, "Inherited component " + node.Name + " not found");
    const TClass cls = RegisteredClass(node);
    if (!cls)
        Fail(node.Line, "Class " + node.ClassName +
                            " not found; a form file can name only registered classes "
                            "(RegisterClasses)" +
                            NearestClass(node.ClassName));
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

// The class the form names for a component it creates: the class found by the read before while
// no class has been registered or forgotten since.
TClass TReader::RegisteredClass(const TFormObject& node) {
    const std::size_t at = FClassesRead++;
    const std::uint64_t registrations = ClassRegistrations();
    TClass cls = nullptr;
    const TFormClassLookup* known =
        FKnown && at < FKnown->Classes.size() ? &FKnown->Classes[at] : nullptr;
    if (known && known->Source == &node && known->Registrations == registrations)
        cls = known->Class;
    else
        cls = GetClass(node.ClassName);
    if (FFound) FFound->Classes.push_back({&node, cls, registrations});
    return cls;
}

void TReader::ReadChild(const TFormObject& node, TComponent* parent) {
    TComponent* c = OpenChild(node, parent);
    for (const TFormObject& child : node.Children) ReadChild(child, c);
}

TComponent* TReader::OpenChild(const TFormObject& node, TComponent* parent) {
    TComponent* c = ChildFor(node);
    Begin(c);
    c->SetParentComponent(parent);
    ReadProps(c, node.Props, node.Name);
    return c;
}

void TReader::ReadProps(TObject* obj, const std::vector<TFormProp>& props,
                        const AnsiString& path) {
    // An object's class is that of its whole life: it is asked once for all its properties.
    const TClass cls = obj->ClassType();
    for (const TFormProp& prop : props) {
        TObject* target = obj;
        const TFormLookup* known = Known(prop, cls, target);
        if (!known || !SetKnownOrdinal(target, *known, prop, path))
            ReadProp(target, known, prop, path);
    }
}

// Most of what a form sets is ordinal values, each set as the read before converted it.
bool TReader::SetKnownOrdinal(TObject* target, const TFormLookup& known, const TFormProp& prop,
                              const AnsiString& path) {
    if (!known.HasOrdinal || known.NamesGeneration != FNames || FFound) return false;
    try {
        known.Prop->SetOrd(target, known.Ordinal);
    } catch (const EReadError&) {
        throw;
    } catch (const Exception& e) {
        Fail(prop.Line, "Invalid value for " + TWhat{&path, &prop.Name} + ": " + e.Message());
    }
    return true;
}

// Sets the property on target, which is the object that has it where the property is known,
// and the object it is read on where it is looked up.
void TReader::ReadProp(TObject* target, const TFormLookup* known, const TFormProp& prop,
                       const AnsiString& path) {
    const TWhat what{&path, &prop.Name};
    TPropNote note;
    note.Known = known;
    const TPropInfo* p = known ? known->Prop : LookUp(prop, what, target);
    if (FFound) {
        if (note.Known) FFound->Props.push_back(*note.Known);
        note.Found = FFound->Props.size() - 1;
    }
    try {
        SetValue(target, *p, prop.Value, what, note);
    } catch (const EReadError&) {
        throw;
    } catch (const Exception& e) {
        Fail(prop.Line, "Invalid value for " + what + ": " + e.Message());
    }
}

// A read of a kept form meets the same properties in the same order as the read before it:
// where the object and the objects on the way to the property are of the classes they were
// then, the property found then is the answer, and target becomes the object that has it.
const TFormLookup* TReader::Known(const TFormProp& prop, TClass cls, TObject*& target) {
    const std::size_t at = FPropsRead++;
    if (!FKnown || at >= FKnown->Props.size()) return nullptr;
    const TFormLookup& known = FKnown->Props[at];
    if (known.Source != &prop || !IsClass(cls, known.Class, known.ClassSerial)) return nullptr;
    TObject* inner = target;
    for (const TFormLookup::THop& hop : known.Hops) {
        inner = hop.Prop->GetObject(inner);
        if (!inner || !IsClass(inner->ClassType(), hop.Class, hop.ClassSerial)) return nullptr;
    }
    target = inner;
    return &known;
}

// Finds the property by its name, through the persistent objects its dotted name passes
// (Font.Height), and notes what it found where the read is asked to.
const TPropInfo* TReader::LookUp(const TFormProp& prop, const TWhat& what, TObject*& target) {
    TFormLookup found;
    found.Source = &prop;
    found.Class = target->ClassType();
    found.ClassSerial = found.Class->Serial;
    std::string_view rest = prop.Name;
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
        const TPropInfo* p = target->ClassType()->FindProperty(rest.substr(0, dot));
        TObject* inner = p && p->Kind == TPropKind::Persistent ? p->GetObject(target) : nullptr;
        if (!inner)
            Fail(prop.Line, "Property " + what + " does not exist" +
                                NearestProperty(target->ClassType(), rest.substr(0, dot)));
        found.Hops.push_back({p, inner->ClassType(), inner->ClassType()->Serial});
        target = inner;
        rest = rest.substr(dot + 1);
    }
    const TPropInfo* p = target->ClassType()->FindProperty(rest);
    if (!p)
        Fail(prop.Line, "Property " + what + " does not exist" +
                            NearestProperty(target->ClassType(), rest));
    if (!PropertyWritable(*p)) Fail(prop.Line, "Property " + what + " is read-only");
    found.Prop = p;
    if (FFound) FFound->Props.push_back(std::move(found));
    return p;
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
std::int64_t TReader::KnownOrdinal(const TPropInfo& p, const TFormValue& v, const TWhat& what,
                                   const TPropNote& note) {
    const std::uint64_t names = FNames;
    if (note.Known && note.Known->HasOrdinal && note.Known->NamesGeneration == names)
        return note.Known->Ordinal;
    const std::int64_t n = Ordinal(p, v, what);
    if (note.Found != TPropNote::kNone) {
        TFormLookup& found = FFound->Props[note.Found];
        found.HasOrdinal = true;
        found.Ordinal = n;
        found.NamesGeneration = names;
    }
    return n;
}

void TReader::SetValue(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what,
                       const TPropNote& note) {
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
    case TPropKind::Event:
        if (v.Kind != TFormValue::Ident) bad();
        return AddHandler(obj, p, v, what, note);
    default: p.SetOrd(obj, KnownOrdinal(p, v, what, note));
    }
}

// Binds the root's method the file names, found as the read before found it where the root is
// of the same class.
void TReader::AddHandler(TObject* obj, const TPropInfo& p, const TFormValue& v, const TWhat& what,
                         const TPropNote& note) {
    const TPublishedMethod* m = note.Known && FMethodsKnown ? note.Known->Method : nullptr;
    if (!m) m = FRoot->ClassType()->FindMethod(v.Str);
    if (!m && FOptions.MissingHandler) {
        TMissingHandler missing{v.Str, what, v.Line};
        if (FDeferMissing) return FMissing.push_back(std::move(missing));
        return FOptions.MissingHandler(missing);
    }
    if (!m)
        Fail(v.Line, "Method " + v.Str + " not found in " + FRoot->ClassName() +
                         NearestMethod(FRoot->ClassType(), v.Str));
    if (note.Found != TPropNote::kNone) FFound->Props[note.Found].Method = m;
    FHandlers.push_back({obj, &p, m->Bind(FRoot), *what.Path, *what.Name, v.Line, FItemPath});
}

void TReader::ReadCollection(TObject* obj, const TPropInfo& p, const TFormValue& v,
                             const TWhat& what) {
    auto* col = dynamic_cast<TCollection*>(p.GetObject(obj));
    if (v.Kind != TFormValue::Collection || !col) Invalid(v, what, Shown(v), p);
    col->BeginUpdate();
    try {
        ForgetItemsOf(*col);
        col->Clear();
        const AnsiString& path = FItemPaths.emplace_front(what);
        for (const auto& props : v.Items) {
            FItemPath.push_back(col->Add());
            ReadProps(FItemPath.back(), props, path);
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
        const AnsiString& name = f.Target;
        TComponent* target = Same(name, FRoot->Name()) ? FRoot : FRoot->FindComponent(name);
        if (!target) Fail(f.Line, "Component " + name + " not found");
        if (f.Prop->ObjectClass && !target->InheritsFrom(f.Prop->ObjectClass))
            Fail(f.Line, "Component " + name + " does not fit property " + f.Prop->Name);
        if (!f.Prop->SetObject) Fail(f.Line, "Property " + f.Prop->Name + " is read-only");
        f.Prop->SetObject(f.Object, target);
    }
}

// The form's handlers are assigned once every component and reference is in, so that no
// component calls into the form while the form's own members are still unset: a setter that
// reports a change (a lamp switched on by its State) stays quiet during the read.
void TReader::AssignHandlers() {
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < FHandlers.size(); ++i) {
        if (i + kAhead < FHandlers.size()) __builtin_prefetch(FHandlers[i + kAhead].Object);
        THandler& h = FHandlers[i];
        try {
            h.Prop->SetEvent(h.Object, std::move(h.Closure));
        } catch (const Exception& e) {
            Fail(h.Line, "Invalid value for " + TWhat{&h.Path, &h.Name} + ": " + e.Message());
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

// Raised by a read as the form is parsed where an object has properties after its children:
// those are set before the children, which the read has made already.
struct TPropsAfterChildren {};

} // namespace

// Reads a form as the parser hands it on, each object applied while its text is fresh, so that
// a large form's read neither holds nor writes and reads back a tree of the whole form. A read
// of the tree tells a syntax error before anything else, and reports no missing handler for a
// form with one: the first error the read meets waits, and so do the reports, until the parser
// has seen the whole text.
class [[gnu::visibility("hidden")]] TReadingPass : public TFormSink {
public:
    explicit TReadingPass(TReader& reader) : FReader(reader) {}
    void Begin(const TFormObject& object) override {
        if (!FError && !FOpen.empty()) FReader.Expect(object);
    }
    void Open(TFormObject& object) override {
        if (!FError) {
            try {
                FOpen.push_back(FOpen.empty() ? FReader.OpenRoot(object)
                                              : FReader.OpenChild(object, FOpen.back()));
                return;
            } catch (const EReadError&) {
                FError = std::current_exception();
            }
        }
        FOpen.push_back(nullptr);
    }
    void Trailing(TFormProp&) override { throw TPropsAfterChildren(); }
    void Close() override { FOpen.pop_back(); }
    // Once the whole text has parsed: the error met, or the rest of the read.
    void Finish() {
        FReader.ReportMissingHandlers();
        if (FError) std::rethrow_exception(FError);
        FReader.Finish();
    }

private:
    TReader& FReader;
    std::vector<TComponent*> FOpen;
    std::exception_ptr FError;
};

void ReadComponentFromText(const AnsiString& text, TComponent* root, const AnsiString& sourceName,
                           const TFormReadOptions& options) {
    {
        TReader reader(root, sourceName, options);
        reader.DeferMissingHandlers();
        TReadingPass pass(reader);
        try {
            ParseFormText(text, sourceName, pass);
            pass.Finish();
            return;
        } catch (const EReadError&) {
            reader.Abandon();
            throw;
        } catch (const TPropsAfterChildren&) {
            reader.Abandon();
        }
    }
    // Rare in a form file, and never written so: read as a whole.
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
