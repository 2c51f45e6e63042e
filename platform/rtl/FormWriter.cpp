// The text form writer: published properties in published order, defaults left out,
// nested persistents as dotted names, collections as < item ... end >.
#include "platform/rtl/FormWriter.h"

#include "platform/rtl/Collection.h"
#include "platform/rtl/FormText.h"

#include <cstring>

namespace {

// Builds the whole text in Text; the root stays fixed, and children are found by scanning the
// components the root owns.
class TFormWriter {
public:
    explicit TFormWriter(TComponent* root) : FRoot(root) {}
    void WriteObject(TComponent* c, int indent);
    AnsiString Text;

private:
    void WriteProps(TObject* obj, const AnsiString& prefix, int indent, bool skipName);
    void WriteProp(TObject* obj, const TPropInfo& p, const AnsiString& name, int indent);
    bool OrdinalText(const TPropInfo& p, std::int64_t v, AnsiString& out) const;
    void WriteCollection(TCollection* col, int indent);
    void WriteHex(const AnsiString& bytes, int indent);
    AnsiString ComponentRef(TComponent* c) const;
    void Line(int indent, const AnsiString& s) { Text += AnsiString(indent * 2, ' ') + s + "\n"; }
    bool ChildOf(TComponent* c, TComponent* parent) const;

    TComponent* FRoot;
};

// Under the root, a component is written when it has no parent, its parent is the root, or its
// parent is not owned by the root; deeper down, only an exact parent match counts.
bool TFormWriter::ChildOf(TComponent* c, TComponent* parent) const {
    TComponent* p = c->HasParent() ? c->GetParentComponent() : nullptr;
    if (parent == FRoot) return !p || p == FRoot || p->Owner() != FRoot;
    return p == parent;
}

// An unnamed component gets "object Class" alone; Name is skipped among the properties because the
// header already carries it. Every level rescans all the root's components.
void TFormWriter::WriteObject(TComponent* c, int indent) {
    Line(indent, "object " + (c->Name().empty() ? "" : c->Name() + ": ") + c->ClassName());
    WriteProps(c, "", indent + 1, true);
    for (int i = 0; i < FRoot->ComponentCount(); ++i) {
        TComponent* child = FRoot->Components(i);
        if (child != c && ChildOf(child, c)) WriteObject(child, indent + 1);
    }
    Line(indent, "end");
}

// A property the reader could not set again (read-only: no setter) is shown, never stored.
// Nested persistents and collections are read in place and need no setter.
static bool Storable(const TPropInfo& p) {
    if (p.Kind == TPropKind::Persistent || p.Kind == TPropKind::Collection) return true;
    return p.SetOrd || p.SetText || p.SetFloat || p.SetObject || p.SetEvent;
}

// The prefix makes nested names dotted, e.g. "Font." + "Size"; only components skip Name.
void TFormWriter::WriteProps(TObject* obj, const AnsiString& prefix, int indent, bool skipName) {
    for (const TPropInfo* p : obj->ClassType()->AllProperties()) {
        if (skipName && p->Name == "Name") continue;
        if (!Storable(*p)) continue;
        WriteProp(obj, *p, prefix + p->Name, indent);
    }
}

// False means nothing is written: the value equals the declared default, or an enum value lies
// outside its names. Set example: names {A, B, C} and v = 5 set bits 0 and 2, giving "[A, C]";
// only the first 64 names fit the 64-bit value.
bool TFormWriter::OrdinalText(const TPropInfo& p, std::int64_t v, AnsiString& out) const {
    if (p.Default && *p.Default == v) return false;
    switch (p.Kind) {
    case TPropKind::Bool: out = v ? "True" : "False"; break;
    case TPropKind::Enum:
        if (v < 0 || v >= std::int64_t(p.ValueNames.size())) return false;
        out = p.ValueNames[std::size_t(v)];
        break;
    case TPropKind::Set:
        out = "[";
        for (std::size_t i = 0; i < p.ValueNames.size() && i < 64; ++i)
            if (v & (std::int64_t(1) << i)) out += (out.size() > 1 ? ", " : "") + p.ValueNames[i];
        out += "]";
        break;
    default:
        // The property's own namer comes first, then the names registered for its kind, then plain
        // decimal.
        if (!(p.ValueToName && p.ValueToName(v, out)) && !IntegerToName(p.Kind, v, out))
            out = std::to_string(v);
    }
    return true;
}

void TFormWriter::WriteProp(TObject* obj, const TPropInfo& p, const AnsiString& name, int indent) {
    AnsiString value;
    switch (p.Kind) {
    case TPropKind::Text: {
        AnsiString t = p.GetText(obj);
        // Without a declared default text, only an empty text is left out.
        if (p.DefaultText ? t == *p.DefaultText : t.empty()) return;
        value = QuoteFormText(t);
        break;
    }
    // Binary data has no default; only empty data is left out, and the closing brace ends the last
    // hex line.
    case TPropKind::Binary: {
        const AnsiString bytes = p.GetText(obj);
        if (bytes.empty()) return;
        Line(indent, name + " = {");
        WriteHex(bytes, indent + 1);
        return;
    }
    case TPropKind::Float: {
        double d = p.GetFloat(obj);
        // The bit patterns are compared, so -0.0 is written against a 0.0 default.
        if (p.DefaultFloat && std::memcmp(&d, &*p.DefaultFloat, sizeof d) == 0) return;
        value = FormFloatText(d);
        break;
    }
    case TPropKind::Persistent:
        // The nested object's properties come out at the same indent under the dotted prefix; a
        // null object writes nothing.
        if (TObject* nested = p.GetObject(obj)) WriteProps(nested, name + ".", indent, false);
        return;
    case TPropKind::Collection: {
        auto* col = dynamic_cast<TCollection*>(p.GetObject(obj));
        if (!col || col->Count() == 0) return;
        Line(indent, name + " = <");
        WriteCollection(col, indent + 1);
        return;
    }
    case TPropKind::Component: {
        // An empty reference (none, unnamed, or owned by an unnamed owner) leaves the property
        // out.
        value = ComponentRef(dynamic_cast<TComponent*>(p.GetObject(obj)));
        if (value.empty()) return;
        break;
    }
    case TPropKind::Event: {
        auto [data, code] = p.GetEvent(obj);
        const TPublishedMethod* m = data == FRoot ? FRoot->ClassType()->FindMethodByCode(code)
                                                  : nullptr;
        if (!m) return; // only methods of the root can be named in its form
        value = m->Name;
        break;
    }
    default:
        if (!OrdinalText(p, p.GetOrd(obj), value)) return;
    }
    Line(indent, name + " = " + value);
}

// Thirty-two bytes a line, the closing brace after the last.
void TFormWriter::WriteHex(const AnsiString& bytes, int indent) {
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < bytes.size(); at += 32) {
        AnsiString line;
        for (std::size_t i = at; i < bytes.size() && i < at + 32; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            line += digits[b >> 4];
            line += digits[b & 15];
        }
        Line(indent, at + 32 >= bytes.size() ? line + "}" : line);
    }
}

// The last item ends with "end>", which closes the "<" that WriteProp opened.
void TFormWriter::WriteCollection(TCollection* col, int indent) {
    for (int i = 0; i < col->Count(); ++i) {
        Line(indent, "item");
        WriteProps(col->Items(i), "", indent + 1, false);
        if (i + 1 < col->Count())
            Line(indent, "end");
        else
            Text += AnsiString(indent * 2, ' ') + "end>\n";
    }
}

// The root and what it owns are named bare; anything else is named "Owner.Name" when its owner has
// a name.
AnsiString TFormWriter::ComponentRef(TComponent* c) const {
    if (!c || c->Name().empty()) return "";
    if (c == FRoot || c->Owner() == FRoot) return c->Name();
    if (c->Owner() && !c->Owner()->Name().empty()) return c->Owner()->Name() + "." + c->Name();
    return "";
}

} // namespace

AnsiString WriteComponentToText(TComponent* root) {
    TFormWriter writer(root);
    writer.WriteObject(root, 0);
    return writer.Text;
}
