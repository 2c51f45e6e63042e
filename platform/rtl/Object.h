// Class identity for every platform object: the class name, the parent chain, published
// properties in published order and published methods, so that form files can be read and
// written by name. Also the method pointer used for every event property.
#pragma once

#include "platform/rtl/System.h"

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

class TObject;
class TComponent;
struct TClassInfo;
using TClass = const TClassInfo*;

// An object plus one of its member functions: null when unassigned, callable, comparable.
// Two closures are equal when they name the same object and the same member function.
using TMethodCode = std::array<unsigned char, 16>;

template <typename Sig> class Closure;

template <typename R, typename... A> class Closure<R(A...)> {
public:
    Closure() = default;
    Closure(std::nullptr_t) {}

    template <typename C, typename M> Closure(C* object, R (M::*method)(A...)) {
        static_assert(sizeof(method) <= sizeof(TMethodCode));
        FData = object;
        std::memcpy(FCode.data(), &method, sizeof(method));
        FCall = [object, method](A... args) -> R {
            return (static_cast<M*>(object)->*method)(std::forward<A>(args)...);
        };
    }

    explicit operator bool() const { return static_cast<bool>(FCall); }
    R operator()(A... args) const { return FCall(std::forward<A>(args)...); }
    bool operator==(const Closure& other) const {
        return FData == other.FData && FCode == other.FCode && bool(FCall) == bool(other.FCall);
    }
    bool operator==(std::nullptr_t) const { return !FCall; }

    void* Data() const { return FData; }
    const TMethodCode& Code() const { return FCode; }

private:
    void* FData = nullptr;
    TMethodCode FCode{};
    std::function<R(A...)> FCall;
};

using TNotifyEvent = Closure<void(TObject* Sender)>;

// A method registered by name on its class, so that a form file can name it as a handler.
struct TPublishedMethod {
    AnsiString Name;
    TMethodCode Code{};
    // Makes the typed closure (as std::any) for the given object.
    std::function<std::any(TObject*)> Bind;
};

enum class TPropKind {
    Integer,    // 32-bit signed
    Word16,     // 16-bit unsigned
    Bool,
    Enum,       // ValueNames in ordinal order
    Set,        // bit i set = ValueNames[i] included
    Text,
    Float,
    Color,      // TColor, stored by name where it has one
    Persistent, // nested object written as Name.Prop = value (fonts)
    Collection, // written as < item ... end >
    Component,  // a reference to another component, written by name
    Event,      // a method of the root, written by name
    Binary,     // raw bytes (a picture's data), written as {hex}; read and set as text
};

struct TPropInfo {
    AnsiString Name;
    TPropKind Kind = TPropKind::Integer;
    std::vector<AnsiString> ValueNames;
    // The declared stream default of an ordinal property; none means "always stored".
    std::optional<std::int64_t> Default;
    // For text properties: a value equal to this is not stored. Without it the writer stores
    // every text that is not empty.
    std::optional<AnsiString> DefaultText;
    // For float properties: a value equal to this is not stored; without it every value is.
    std::optional<double> DefaultFloat;

    std::function<std::int64_t(TObject*)> GetOrd;
    std::function<void(TObject*, std::int64_t)> SetOrd;
    // Text and Binary properties.
    std::function<AnsiString(TObject*)> GetText;
    std::function<void(TObject*, const AnsiString&)> SetText;
    std::function<double(TObject*)> GetFloat;
    std::function<void(TObject*, double)> SetFloat;
    std::function<TObject*(TObject*)> GetObject;
    std::function<void(TObject*, TObject*)> SetObject;
    // Event properties: the data and code of the assigned closure (Data null when unassigned),
    // and a setter taking a closure made by TPublishedMethod::Bind (or an empty std::any),
    // which it keeps.
    std::function<std::pair<void*, TMethodCode>(TObject*)> GetEvent;
    std::function<void(TObject*, std::any)> SetEvent;
    // Required type of the object for Persistent, Collection and Component properties.
    TClass ObjectClass = nullptr;
    // Names an integer property's values in form files (a font's Charset = DEFAULT_CHARSET),
    // ahead of the names of its kind; a value without a name is written as a number.
    std::function<bool(std::int64_t value, AnsiString& name)> ValueToName;
    std::function<bool(const AnsiString& name, std::int64_t& value)> NameToValue;
};

struct TMemberIndex;

// A number no other class info of this run has had, so that what was learnt about one class
// is never taken for another class that comes to lie at the same address.
std::uint64_t NewClassSerial();

struct TClassInfo {
    TClassInfo(const char* name, TClass parent, TObject* (*create)(TComponent*) = nullptr,
               void (*declare)(TClassInfo&) = nullptr)
        : Name(name), Parent(parent), Create(create), Declare(declare) {}
    ~TClassInfo();

    const char* Name = "";
    TClass Parent = nullptr;
    // Creates an instance owned by the given component; null for classes the form reader
    // cannot create (abstract classes, classes without an owner constructor).
    TObject* (*Create)(TComponent* owner) = nullptr;
    // Fills Props and Methods once, on first use.
    void (*Declare)(TClassInfo&) = nullptr;
    const std::uint64_t Serial = NewClassSerial();

    const std::vector<TPropInfo>& OwnProperties() const;
    const std::vector<TPublishedMethod>& OwnMethods() const;
    // Inherited properties first, then this class's, each in published order. A property
    // that a class declares again (to give it another declared default) keeps its inherited
    // place and is this class's declaration.
    std::vector<const TPropInfo*> AllProperties() const;
    // Without regard to case; the class's own declaration where it declares one again.
    const TPropInfo* FindProperty(std::string_view name) const;
    // Without regard to case; the nearest class's method where several publish the name.
    const TPublishedMethod* FindMethod(std::string_view name) const;
    const TPublishedMethod* FindMethodByCode(const TMethodCode& code) const;
    bool InheritsFrom(TClass ancestor) const;

    mutable std::vector<TPropInfo> Props;
    mutable std::vector<TPublishedMethod> Methods;
    mutable std::once_flag Declared;
    // The module that defines the class, asked of the dynamic loader once (FindClassHInstance):
    // the answer lives in the class's own storage, so it goes with the module.
    mutable std::atomic<const void*> Module{nullptr};

private:
    void EnsureDeclared() const;
    const TMemberIndex& MemberIndex() const;

    // Every property and method of the class and its ancestors by name, made on the first
    // lookup.
    mutable std::once_flag Indexed;
    mutable std::atomic<const TMemberIndex*> FMemberIndex{nullptr};
};

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static TClass StaticClass();
    virtual TClass ClassType() const { return StaticClass(); }
    AnsiString ClassName() const { return ClassType()->Name; }
    TClass ClassParent() const { return ClassType()->Parent; }
    bool InheritsFrom(TClass ancestor) const { return ClassType()->InheritsFrom(ancestor); }
};

class TPersistent : public TObject {
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
    // Copies the source's settings; raises EConvertError where the classes do not fit.
    virtual void Assign(TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest);
};

// Declares class identity inside a class body: NV_CLASS(TLed, TImage)
#define NV_CLASS(Self, Base)                                                                   \
public:                                                                                        \
    using inherited = Base;                                                                    \
    static TClass StaticClass();                                                               \
    TClass ClassType() const override { return Self::StaticClass(); }

namespace nv_detail {
template <typename T> TObject* CreateOwned(TComponent* owner) {
    if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, TComponent*>)
        return new T(owner);
    else
        return (void)owner, nullptr;
}
template <typename T> constexpr auto CreatorFor() -> TObject* (*)(TComponent*) {
    if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, TComponent*>)
        return &CreateOwned<T>;
    else
        return nullptr;
}
} // namespace nv_detail

// In the class's .cpp. The _PROPS form calls Self::DeclareClass(TClassInfo&) once.
#define NV_IMPLEMENT_CLASS(Self, Base)                                                         \
    TClass Self::StaticClass() {                                                               \
        static const TClassInfo info{#Self, Base::StaticClass(),                               \
                                     nv_detail::CreatorFor<Self>(), nullptr};                  \
        return &info;                                                                          \
    }
#define NV_IMPLEMENT_CLASS_PROPS(Self, Base)                                                   \
    TClass Self::StaticClass() {                                                               \
        static const TClassInfo info{#Self, Base::StaticClass(),                               \
                                     nv_detail::CreatorFor<Self>(), &Self::DeclareClass};      \
        return &info;                                                                          \
    }
