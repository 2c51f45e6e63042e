// The property reference, read from the class registry: every row comes from a TPropInfo, so
// the reference says what the reader takes, under the names it takes.
#include "apps/palette/PropertyReference.h"

#include "platform/rtl/ClassCatalog.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/FormText.h"
#include "platform/rtl/NearestNames.h"
#include "platform/rtl/Packages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Palette.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

AnsiString Code(const AnsiString& text) { return text.empty() ? AnsiString() : "`" + text + "`"; }

AnsiString Joined(const std::vector<AnsiString>& names, const char* separator = ", ") {
    AnsiString out;
    for (const AnsiString& name : names) out += (out.empty() ? "" : separator) + name;
    return out;
}

// A table cell holds no bar and no line break.
AnsiString Cell(const AnsiString& text) {
    AnsiString out;
    for (char ch : text) {
        if (ch == '|') out += '\\';
        out += ch == '\n' ? ' ' : ch;
    }
    return out;
}

std::vector<AnsiString> PropertyNames(TClass cls) {
    std::vector<AnsiString> names;
    if (cls)
        for (const TPropInfo* p : cls->AllProperties()) names.push_back(p->Name);
    return names;
}

AnsiString TypeOf(const TPropInfo& p) {
    switch (p.Kind) {
    case TPropKind::Integer: return "Integer";
    case TPropKind::Word16: return "Word";
    case TPropKind::Bool: return "Boolean";
    case TPropKind::Enum: return "enumeration";
    case TPropKind::Set: return "set";
    case TPropKind::Text: return "String";
    case TPropKind::Float: return "Double";
    case TPropKind::Color: return "TColor";
    case TPropKind::Persistent: return p.ObjectClass ? p.ObjectClass->Name : "object";
    case TPropKind::Collection: return "collection";
    case TPropKind::Component: return p.ObjectClass ? p.ObjectClass->Name : "component";
    case TPropKind::Binary: return "binary";
    case TPropKind::Event: return "event";
    }
    return "";
}

// The class of the items of a collection property, found on an instance.
TClass ItemClassOf(const TPropInfo& p, TObject* instance) {
    if (!instance || !p.GetObject) return nullptr;
    auto* col = dynamic_cast<TCollection*>(p.GetObject(instance));
    return col ? col->ItemClass() : nullptr;
}

AnsiString ValuesOf(const TPropInfo& p, TObject* instance) {
    if (!PropertyWritable(p)) return "read-only";
    switch (p.Kind) {
    case TPropKind::Bool: return "True, False";
    case TPropKind::Enum: return Joined(p.ValueNames);
    case TPropKind::Set: return "[" + Joined(p.ValueNames) + "] (any of them)";
    case TPropKind::Text: return "a quoted text: 'like this'";
    case TPropKind::Float: return "a number";
    case TPropKind::Color: return "a number or a colour name (clWhite, $0000FF)";
    case TPropKind::Integer: return "a number";
    case TPropKind::Word16: return "0 to 65535";
    case TPropKind::Persistent:
        return "set one by one: " + Joined(PropertyNames(p.ObjectClass)) + " (" + p.Name +
               ".X = ...)";
    case TPropKind::Collection: {
        const TClass item = ItemClassOf(p, instance);
        const AnsiString names = Joined(PropertyNames(item));
        return "< item ... end >" + (names.empty() ? AnsiString() : ", each item with " + names);
    }
    case TPropKind::Component: return "the name of a component of the form";
    case TPropKind::Binary: return "{hexadecimal bytes}";
    case TPropKind::Event: return "";
    }
    return "";
}

AnsiString OrdinalText(const TPropInfo& p, std::int64_t v) {
    AnsiString name;
    switch (p.Kind) {
    case TPropKind::Bool: return v ? "True" : "False";
    case TPropKind::Enum:
        return v >= 0 && std::size_t(v) < p.ValueNames.size() ? p.ValueNames[std::size_t(v)]
                                                               : std::to_string(v);
    case TPropKind::Set: {
        std::vector<AnsiString> in;
        for (std::size_t i = 0; i < p.ValueNames.size() && i < 64; ++i)
            if (v & (std::int64_t(1) << i)) in.push_back(p.ValueNames[i]);
        return "[" + Joined(in) + "]";
    }
    default:
        if ((p.ValueToName && p.ValueToName(v, name)) || IntegerToName(p.Kind, v, name))
            return name;
        return std::to_string(v);
    }
}

// A text default as a form file writes it; the machine's own name (a forwarder's Hostname)
// is said as such, so that the reference reads the same on every machine.
AnsiString TextDefault(const AnsiString& text) {
    char host[256] = "";
    if (!text.empty() && gethostname(host, sizeof host - 1) == 0 && text == host)
        return "the machine's name";
    return QuoteFormText(text);
}

// The value a new component has, read from one where it could be made; otherwise the
// declared stream default, where the declaration gives one.
AnsiString DefaultOf(const TPropInfo& p, TObject* instance) {
    switch (p.Kind) {
    case TPropKind::Text:
        if (instance && p.GetText) return TextDefault(p.GetText(instance));
        return p.DefaultText ? QuoteFormText(*p.DefaultText) : AnsiString();
    case TPropKind::Binary:
        if (instance && p.GetText) return p.GetText(instance).empty() ? "empty" : "binary data";
        return "";
    case TPropKind::Float:
        if (instance && p.GetFloat) return FormFloatText(p.GetFloat(instance));
        return p.DefaultFloat ? FormFloatText(*p.DefaultFloat) : AnsiString();
    case TPropKind::Component:
        if (!instance || !p.GetObject) return "";
        if (auto* c = dynamic_cast<TComponent*>(p.GetObject(instance))) return c->Name();
        return "none";
    case TPropKind::Persistent:
    case TPropKind::Collection:
    case TPropKind::Event: return "";
    default:
        if (instance && p.GetOrd) return OrdinalText(p, p.GetOrd(instance));
        return p.Default ? OrdinalText(p, *p.Default) : AnsiString();
    }
}

// The class in the chain whose own declaration the property is.
TClass DeclaringClass(TClass cls, const TPropInfo* p) {
    for (TClass c = cls; c; c = c->Parent)
        for (const TPropInfo& own : c->OwnProperties())
            if (&own == p) return c;
    return cls;
}

// "void(TObject* Sender, int)": the first object of every handler is the component itself.
AnsiString HandlerOf(TClass declaring, const TPropInfo& p) {
    AnsiString s = EventSignature(declaring, p.Name);
    // AnsiString is the standard string: the compiler spells it out.
    for (const char* spelled : {"std::__cxx11::basic_string<char>", "std::basic_string<char>",
                                "std::string"})
        for (std::size_t at; (at = s.find(spelled)) != AnsiString::npos;)
            s.replace(at, std::strlen(spelled), "AnsiString");
    const AnsiString first = "(TObject*";
    const std::size_t at = s.find(first);
    if (at != AnsiString::npos) s.insert(at + first.size(), " Sender");
    return s;
}

// A component made for reading its start values, owned by a plain form, as a form file's are.
struct TSample {
    std::unique_ptr<TForm> Owner;
    TObject* Instance = nullptr;
};

TSample MakeSample(TClass cls) {
    TSample sample;
    if (!cls->Create || !cls->InheritsFrom(TComponent::StaticClass())) return sample;
    try {
        sample.Owner = std::make_unique<TForm>(nullptr, 0);
        sample.Owner->SetName("Form1");
        sample.Instance = cls->Create(sample.Owner.get());
    } catch (const Exception&) {
        sample.Instance = nullptr;
    }
    return sample;
}

AnsiString PropertyRows(TClass cls, TObject* instance) {
    AnsiString rows;
    for (const TPropInfo* p : cls->AllProperties()) {
        if (p->Kind == TPropKind::Event) continue;
        rows += "| " + Code(p->Name) + " | " + Cell(TypeOf(*p)) + " | " +
                Cell(Code(DefaultOf(*p, instance))) + " | " + Cell(ValuesOf(*p, instance)) +
                " | " + DeclaringClass(cls, p)->Name + " |\n";
    }
    if (rows.empty()) return "No published properties.\n";
    return "| Property | Type | Default | Values | Declared by |\n|---|---|---|---|---|\n" + rows;
}

AnsiString EventRows(TClass cls) {
    AnsiString rows;
    for (const TPropInfo* p : cls->AllProperties())
        if (p->Kind == TPropKind::Event)
            rows += "| " + Code(p->Name) + " | " +
                    Cell(Code(HandlerOf(DeclaringClass(cls, p), *p))) + " | " +
                    DeclaringClass(cls, p)->Name + " |\n";
    if (rows.empty()) return "No events.\n";
    return "| Event | Handler | Declared by |\n|---|---|---|\n" + rows;
}

} // namespace

AnsiString PackageOf(TClass cls) {
    Dl_info info{};
    if (!dladdr(static_cast<const void*>(cls), &info) || !info.dli_fname) return "?";
    AnsiString name = info.dli_fname;
    if (const std::size_t slash = name.rfind('/'); slash != AnsiString::npos)
        name = name.substr(slash + 1);
    if (name.rfind("lib", 0) == 0) name = name.substr(3);
    if (const std::size_t so = name.find(".so"); so != AnsiString::npos) name = name.substr(0, so);
    return name;
}

AnsiString ClassReference(TClass cls) {
    TSample sample = MakeSample(cls);
    AnsiString text = "## " + AnsiString(cls->Name) + "\n\nPackage `" + PackageOf(cls) + "`";
    if (cls->Parent) text += ", derived from `" + AnsiString(cls->Parent->Name) + "`";
    text += sample.Instance
                ? ". Defaults are a new component's values.\n\n"
                : ". Not made by a form file itself; defaults are the declared ones.\n\n";
    text += PropertyRows(cls, sample.Instance) + "\n" + EventRows(cls) + "\n";
    return text;
}

AnsiString ComponentsReference(const std::vector<TClass>& classes) {
    AnsiString text =
        "# Components: what a form file may set\n\n"
        "Generated by `norvanta_palette --reference` from the classes' declarations; do not edit.\n"
        "`cmake --build build --target components_doc` writes it again, and a test fails while it\n"
        "is out of date. `norvanta_palette --props TCompass` prints one class.\n\n"
        "A form file sets a property as `Name = value` inside `object Name: TClass ... end`:\n"
        "texts in single quotes, numbers as they are, enumeration values and True/False as\n"
        "words, sets in brackets, a nested object's properties one by one (`Font.Height = -11`),\n"
        "collections as `< item ... end >`, an event as the name of a method of the form.\n"
        "A property left out keeps its default. Classes:";
    for (TClass cls : classes) text += AnsiString(cls == classes.front() ? " " : ", ") + cls->Name;
    text += ".\n\n";
    for (TClass cls : classes) text += ClassReference(cls);
    text.pop_back(); // one line end at the end of the file
    return text;
}

namespace {

// The packages a designer installs: the placement keeper, the main package and the forwarder.
std::vector<HMODULE> InstallPackages(TComponentPalette& palette, int& status) {
    std::vector<HMODULE> loaded;
    for (const char* name : {"DralValWin", "norvanta", "DralSyslog", "DralWeb"}) {
        try {
            HMODULE module = LoadPackage(name);
            loaded.push_back(module);
            palette.InstallPackage(module);
        } catch (const Exception& e) {
            std::fprintf(stderr, "norvanta_palette: %s\n", e.Message().c_str());
            status = 1;
        }
    }
    return loaded;
}

} // namespace

bool PropertyReferenceMain(int argc, char** argv, int& status) {
    AnsiString one;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0) all = true;
        else if (std::strcmp(argv[i], "--props") == 0 && i + 1 < argc) one = argv[++i];
    }
    if (!all && one.empty()) return false;
    status = 0;
    TComponentPalette palette;
    const std::vector<HMODULE> loaded = InstallPackages(palette, status);
    // The classes as the packages registered them, before a sample registers any of its own.
    const std::vector<TClass> classes = RegisteredClasses();
    if (all) {
        std::fputs(ComponentsReference(classes).c_str(), stdout);
    } else if (TClass cls = GetClass(one)) {
        std::fputs(ClassReference(cls).c_str(), stdout);
    } else {
        std::vector<AnsiString> names;
        for (TClass c : classes) names.push_back(c->Name);
        std::fprintf(stderr, "norvanta_palette: no registered class %s%s\n", one.c_str(),
                     DidYouMean(one, names).c_str());
        status = 2;
    }
    std::fflush(stdout);
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) UnloadPackage(*it);
    return true;
}
