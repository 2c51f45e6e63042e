// The syntax of text form files, read into a tree before anything is created, so that a
// syntax error leaves nothing behind. Every node keeps its line for error messages.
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

// Parses one object. Raises EReadError "<source>(<line>): <what>" for a syntax error.
TFormObject ParseFormText(const AnsiString& text, const AnsiString& sourceName);
// The message prefix used for every error about the given source and line.
AnsiString FormErrorPrefix(const AnsiString& sourceName, int line);
