// TStrings (declared in Lists.h): the text list operations shared by every string list:
// objects, name=value pairs, the text, comma and delimited forms, streams and files.
#include "platform/rtl/Lists.h"

#include "platform/rtl/SysUtils.h"

NV_IMPLEMENT_CLASS(TStrings, TPersistent)

void TStrings::IndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", index));
}

void TStrings::Put(int index, const AnsiString& s) {
    // The object is read before Delete, which removes it with the string, and InsertObject puts
    // both back at the same index, so replacing a string keeps its object.
    TObject* object = GetObject(index);
    Delete(index);
    InsertObject(index, s, object);
}

int TStrings::Add(const AnsiString& s) {
    // The index is the count before the insertion, which is the new last position: a list of three
    // items returns 3.
    int index = Count();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const AnsiString& s, TObject* object) {
    int index = Add(s);
    PutObject(index, object);
    return index;
}

void TStrings::InsertObject(int index, const AnsiString& s, TObject* object) {
    Insert(index, s);
    PutObject(index, object);
}

void TStrings::Move(int from, int to) {
    if (from == to) return;
    // Both indices are checked against the full count before anything changes, so a bad index
    // raises without altering the list.
    CheckIndex(from, Count());
    CheckIndex(to, Count());
    BeginUpdate();
    const AnsiString s = Get(from);
    TObject* object = GetObject(from);
    // The item is deleted first and reinserted at to in the shortened list, so it ends at index
    // to: moving 0 to 2 in a, b, c gives b, c, a.
    Delete(from);
    InsertObject(to, s, object);
    EndUpdate();
}

void TStrings::AddStrings(const TStrings* source) {
    BeginUpdate();
    for (int i = 0; i < source->Count(); ++i) AddObject(source->Get(i), source->GetObject(i));
    EndUpdate();
}

void TStrings::Assign(TPersistent* source) {
    if (auto* strings = dynamic_cast<TStrings*>(source)) {
        // Assigning a list to itself stops here, because Clear would otherwise empty the source
        // before it is copied.
        if (strings == this) return;
        BeginUpdate();
        Clear();
        AddStrings(strings);
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

int TStrings::IndexOf(const AnsiString& s) const {
    // The comparison is case-insensitive through SameText, and the first match wins.
    for (int i = 0; i < Count(); ++i)
        if (SameText(Get(i), s)) return i;
    return -1;
}

int TStrings::IndexOfObject(TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

AnsiString TStrings::Names(int index) const {
    AnsiString s = Get(index);
    size_t eq = s.find('=');
    // The name is the text before the first '='. A line without '=' has an empty name.
    return eq == AnsiString::npos ? AnsiString() : s.substr(0, eq);
}

int TStrings::IndexOfName(const AnsiString& name) const {
    for (int i = 0; i < Count(); ++i) {
        AnsiString s = Get(i);
        size_t eq = s.find('=');
        if (eq != AnsiString::npos && SameText(s.substr(0, eq), name)) return i;
    }
    return -1;
}

AnsiString TStrings::Values(const AnsiString& name) const {
    int index = IndexOfName(name);
    // IndexOfName matched a name of exactly name's length before the first '=', so the value
    // starts at name.size() + 1.
    return index < 0 ? AnsiString() : Get(index).substr(name.size() + 1);
}

void TStrings::SetValue(const AnsiString& name, const AnsiString& value) {
    int index = IndexOfName(name);
    // An empty value removes the pair instead of storing "name=". When the name is absent, nothing
    // happens.
    if (value.empty()) {
        if (index >= 0) Delete(index);
    } else if (index < 0) {
        Add(name + "=" + value);
    } else {
        Put(index, name + "=" + value);
    }
}

AnsiString TStrings::Text() const {
    AnsiString text;
    // Each line ends in CR LF, the last one included, and an empty list gives an empty text.
    for (int i = 0; i < Count(); ++i) text += Get(i) + "\r\n";
    return text;
}

void TStrings::SetText(const AnsiString& text) {
    BeginUpdate();
    Clear();
    size_t i = 0;
    while (i < text.size()) {
        // A line ends at CR LF, at LF or at a lone CR. A final break adds no empty line, so
        // "a\r\nb\r\n" gives two lines and Text gives it back.
        size_t end = text.find_first_of("\r\n", i);
        if (end == AnsiString::npos) end = text.size();
        Add(text.substr(i, end - i));
        i = end;
        // CR LF counts as a single break, but "a\r\rb" holds two breaks and so gives an empty line
        // between a and b.
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
    EndUpdate();
}

void TStrings::SaveToStream(TStream* stream) const {
    AnsiString text = Text();
    stream->WriteBuffer(text.data(), static_cast<int>(text.size()));
}

void TStrings::SaveToFile(const AnsiString& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

void TStrings::LoadFromStream(TStream* stream) {
    // Only the bytes from the current position on are read, and a position at or past the end
    // gives an empty list.
    std::int64_t size = stream->Size() - stream->Position();
    AnsiString text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // The text is cut to the count Read actually returned, in case the stream yields fewer bytes.
    text.resize(static_cast<size_t>(stream->Read(text.data(), static_cast<int>(text.size()))));
    SetText(text);
}

void TStrings::LoadFromFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(&file);
}
