// The syntax of text form files, read into a tree or handed object by object to a sink. Every
// node keeps its line for error messages.
#pragma once

#include "platform/rtl/Streams.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <vector>

struct TFormProp;

struct TFormValue {
    enum TKind { Integer, Float, Text, Ident, Set, Collection, Binary, List };
    TKind Kind = Integer;
    std::int64_t Int = 0;
    double Real = 0;
    AnsiString Str;                             // Text, Ident (dotted), Binary (raw bytes)
    std::vector<AnsiString> Names;              // Set members
    std::vector<std::vector<TFormProp>> Items;  // Collection items
    std::vector<TFormValue> Elements;           // List elements
    int Line = 0;
};

struct TFormProp {
    AnsiString Name; // may be dotted: Font.Height
    TFormValue Value;
    int Line = 0;
};

struct TFormObject {
    AnsiString Name; // may be empty
    AnsiString ClassName;
    bool Inherited = false; // "inherited" or "inline": the component exists already
    std::vector<TFormProp> Props;
    std::vector<TFormObject> Children;
    int Line = 0;
};

// Receives a form object by object as it is parsed, so that a reader need not hold the whole
// tree: an object once the properties before its first child are read (Children empty; the
// object is the parser's and may be moved from), each property given after its first child as
// it comes, and the object's end once its children are in.
class TFormSink {
public:
    virtual ~TFormSink() = default;
    // The object's first line is read (Name, ClassName, Line); its properties follow.
    virtual void Begin(const TFormObject& object) { (void)object; }
    virtual void Open(TFormObject& object) = 0;
    virtual void Trailing(TFormProp& prop) = 0;
    virtual void Close() = 0;
};

// Parses one object. Raises EReadError "<source>(<line>): <what>" for a syntax error.
TFormObject ParseFormText(const AnsiString& text, const AnsiString& sourceName);
// The same, handing the objects to the sink as they are read. A syntax error is raised where it
// is met, after the sink has received everything before it.
void ParseFormText(const AnsiString& text, const AnsiString& sourceName, TFormSink& sink);
// The message prefix used for every error about the given source and line.
AnsiString FormErrorPrefix(const AnsiString& sourceName, int line);
