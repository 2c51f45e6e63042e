// Pieces of the text form format shared by the reader and the writer: quoting of texts, the
// spelling of floats, and the names that integer-like values (colours) are written with.
#pragma once

#include "platform/rtl/Object.h"

#include <cstdint>
#include <functional>

// Maps a value to its name (false when it has none) and a name to its value.
using TIntToIdent = std::function<bool(std::int64_t value, AnsiString& name)>;
using TIdentToInt = std::function<bool(const AnsiString& name, std::int64_t& value)>;

// Lets a library name the values of one property kind in form files (the graphics library
// names colours: clBtnFace, clWhite). A later registration for the same kind replaces it.
void RegisterIntegerNames(TPropKind kind, TIntToIdent toName, TIdentToInt fromName);
bool IntegerToName(TPropKind kind, std::int64_t value, AnsiString& name);
bool NameToInteger(TPropKind kind, const AnsiString& name, std::int64_t& value);
// Changes with every registration, so that a value converted from a name can be kept until the
// names change.
std::uint64_t IntegerNamesGeneration();

// A text as the form format writes it: printable characters between quotes (a quote
// doubled), every other byte as #n; an empty text is ''.
AnsiString QuoteFormText(const AnsiString& text);
// A float in a spelling that reads back to the same value.
AnsiString FormFloatText(double value);

// Whether a form file may set the property: one published for reading only has no setter for
// its kind, and a form file naming it is refused.
bool PropertyWritable(const TPropInfo& p);
