// Reads text form files into components: properties in file order, owned components created
// by class name (or reused when the root made them already), event handlers bound to the
// root's published methods, references resolved once the whole form is in, then Loaded.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/FormParser.h"

#include <cstdint>
#include <functional>
#include <vector>

// A handler named in the file that the root does not publish.
struct TMissingHandler {
    AnsiString Method; // the name the file gives
    AnsiString Event;  // Component.Event
    int Line = 0;
};

// How to read a form whose own class is not at hand, as a previewer does. With AnyRootClass
// the root's properties and components are read into the given root whatever class the file
// names for it; with MissingHandler set, a handler the root does not publish is passed to it
// and left unassigned, where a read would fail.
struct TFormReadOptions {
    bool AnyRootClass = false;
    std::function<void(const TMissingHandler&)> MissingHandler;
};

// Reads the form into an existing root. sourceName names the file or resource in errors.
// On error (EReadError) every component created by the read is destroyed again.
void ReadComponentFromText(const AnsiString& text, TComponent* root,
                           const AnsiString& sourceName = "form text");
void ReadComponentFromText(const AnsiString& text, TComponent* root, const AnsiString& sourceName,
                           const TFormReadOptions& options);

// What a read found for one property of a parsed form: the class of the object it was set on,
// the persistent objects on the way to it (the font of Font.Height) with their classes, the
// property itself and, where the property is an ordinal one, the value it converted for it; for
// an event, the root's method it names.
struct TFormLookup {
    struct THop {
        const TPropInfo* Prop = nullptr; // a persistent property
        TClass Class = nullptr;          // the class of the object it gave
        std::uint64_t ClassSerial = 0;
    };
    const TFormProp* Source = nullptr; // the property in the parsed form
    TClass Class = nullptr;
    std::uint64_t ClassSerial = 0;
    std::vector<THop> Hops;
    const TPropInfo* Prop = nullptr;
    bool HasOrdinal = false;
    std::int64_t Ordinal = 0;
    std::uint64_t NamesGeneration = 0; // IntegerNamesGeneration when it was converted
    const TPublishedMethod* Method = nullptr;
};

// What a read found for one component it created: the registered class the form names.
struct TFormClassLookup {
    const TFormObject* Source = nullptr;
    TClass Class = nullptr;
    std::uint64_t Registrations = 0; // ClassRegistrations when it was found
};

// Everything a read looked up by name, in the order it did, and the class of the root whose
// methods the events were found in.
struct TFormLookups {
    TClass Root = nullptr;
    std::uint64_t RootSerial = 0;
    std::vector<TFormLookup> Props;
    std::vector<TFormClassLookup> Classes;
};

// The same for a form parsed already (ParseFormText), which is left as it is. A read notes what
// it looks up, in order, into `found`; a later read of the same tree given them as `known`
// takes each answer that still holds (the objects of the classes they were then, the class
// registry and the names of values unchanged) instead of looking it up again.
void ReadComponentFromTree(const TFormObject& tree, TComponent* root, const AnsiString& sourceName,
                           const TFormLookups* known = nullptr, TFormLookups* found = nullptr);

// Creates the root from the registered class named in the form, owned by owner.
TComponent* CreateComponentFromText(const AnsiString& text, TComponent* owner,
                                    const AnsiString& sourceName = "form text");
// Form resources (FormResources.cpp). Each is parsed once, on first use, and read from then
// on as kept.
// Reads the form resource (type RCDATA) of that name from the module of the instance's class;
// EResNotFound when it is missing.
void ReadComponentRes(const AnsiString& resName, TComponent* instance);
// Reads the form resources named after cls and its ancestors (upper case: TLOG for TLog),
// each from the module containing that class, most distant ancestor first. False when none
// of them has a resource. Constructors of form classes call it with their own class.
bool InitInheritedComponent(TComponent* instance, TClass cls);
