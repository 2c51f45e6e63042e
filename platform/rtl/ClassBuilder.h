// Typed declaration of a class's published properties and methods. A class declares them once,
// in published order, in its static DeclareClass(TClassInfo&):
//
//     void TLed::DeclareClass(TClassInfo& info) {
//         TClassBuilder<TLed> b(info);
//         b.Enum("LedColour", {"Red", "Green", ...}, &TLed::getColour, &TLed::setColour, 0);
//         b.Event("OnSet", &TLed::FOnSet, &TLed::FOnSet);
//     }
//
// An accessor is either a member function or a field; a field is read or written directly.
#pragma once

#include "platform/rtl/ClassCatalog.h"
#include "platform/rtl/Object.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace nv_detail {

// MemberValue gives the plain value type behind an accessor, with references and const removed by
// decay: a field's type, a getter's return type, or a setter's parameter type. SetOrd and SetFloat
// use it to cast the incoming int64 or double to exactly what the setter or field takes.
template <typename M> struct MemberValue;
template <typename C, typename T> struct MemberValue<T C::*> {
    using type = std::decay_t<T>;
};
template <typename C, typename R> struct MemberValue<R (C::*)()> {
    using type = std::decay_t<R>;
};
template <typename C, typename R> struct MemberValue<R (C::*)() const> {
    using type = std::decay_t<R>;
};
template <typename C, typename R, typename P> struct MemberValue<R (C::*)(P)> {
    using type = std::decay_t<P>;
};

// The if constexpr picks the branch at compile time, so a field pointer never has to compile as a
// call and a member function pointer never has to compile as a field read.
template <typename C, typename G> auto ReadMember(C* object, G get) {
    if constexpr (std::is_member_function_pointer_v<G>)
        return (object->*get)();
    else
        return object->*get;
}

// The value is forwarded either to the setter as its argument or straight into the field by
// assignment.
template <typename C, typename S, typename V> void WriteMember(C* object, S set, V&& value) {
    if constexpr (std::is_member_function_pointer_v<S>)
        (object->*set)(std::forward<V>(value));
    else
        object->*set = std::forward<V>(value);
}

// The type's name as the compiler spells it, "void(TObject*, int)", for references.
template <typename T> AnsiString TypeName() {
    // __PRETTY_FUNCTION__ (GCC and Clang) holds text such as "... [with T = void(TObject*, int)]".
    // The name runs from just after "T = " up to the first ';' or ']'.
    const std::string_view f = __PRETTY_FUNCTION__;
    const std::size_t at = f.find("T = ") + 4;
    std::string_view name = f.substr(at, f.find_first_of(";]", at) - at);
    AnsiString out;
    // A space is dropped only when '*', '&' or '(' follows it. Clang's "void (TObject *, int)"
    // thus becomes "void(TObject*, int)", while the space after the comma stays because 'i'
    // follows it.
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Clang writes "void (TObject *)", GCC "void(TObject*)".
        if (name[i] == ' ' && i + 1 < name.size() && (name[i + 1] == '*' || name[i + 1] == '&' ||
                                                      name[i + 1] == '('))
            continue;
        out += name[i];
    }
    return out;
}

// ClosureSignature is defined only for Closure<R(A...)>, so an event whose value type is not a
// Closure does not compile.
template <typename E> struct ClosureSignature;
template <typename R, typename... A> struct ClosureSignature<Closure<R(A...)>> {
    static AnsiString Text() { return TypeName<R(A...)>(); }
};

// MethodClosure maps a non-const member function R (C::*)(A...) to the Closure of the same
// signature. A const member function has no specialization and does not compile here.
template <typename M> struct MethodClosure;
template <typename C, typename R, typename... A> struct MethodClosure<R (C::*)(A...)> {
    using type = Closure<R(A...)>;
    using owner = C;
};

} // namespace nv_detail

// TClassBuilder appends one TPropInfo to the class info per call, in call order. Each entry's
// lambdas capture the accessor pointers and cast the TObject* they receive back to C*. The builder
// holds a reference, so the info must outlive it.
template <typename C> class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo& info) : FInfo(info) {}

    template <typename G, typename S>
    TPropInfo& Integer(const char* name, G get, S set, std::optional<std::int64_t> def = 0) {
        // Integer, WordProp, Bool and Color differ only in kind. The default is 0 unless given,
        // and passing std::nullopt leaves Default empty.
        return Ordinal(name, TPropKind::Integer, get, set, def);
    }
    template <typename G, typename S>
    TPropInfo& WordProp(const char* name, G get, S set, std::optional<std::int64_t> def = 0) {
        return Ordinal(name, TPropKind::Word16, get, set, def);
    }
    template <typename G, typename S>
    TPropInfo& Bool(const char* name, G get, S set, std::optional<std::int64_t> def = 0) {
        return Ordinal(name, TPropKind::Bool, get, set, def);
    }
    template <typename G, typename S>
    TPropInfo& Color(const char* name, G get, S set, std::optional<std::int64_t> def = 0) {
        return Ordinal(name, TPropKind::Color, get, set, def);
    }
    template <typename G, typename S>
    TPropInfo& Enum(const char* name, std::initializer_list<const char*> values, G get, S set,
                    std::optional<std::int64_t> def = 0) {
        // The value names are stored in the order listed.
        TPropInfo& p = Ordinal(name, TPropKind::Enum, get, set, def);
        for (const char* v : values) p.ValueNames.emplace_back(v);
        return p;
    }
    // A set is read and written as a bit mask: bit i stands for values[i].
    template <typename G, typename S>
    TPropInfo& Set(const char* name, std::initializer_list<const char*> values, G get, S set,
                   std::optional<std::int64_t> def = 0) {
        // Set shares Ordinal's int64 accessors with Enum; only the kind and the meaning of the
        // value names differ.
        TPropInfo& p = Ordinal(name, TPropKind::Set, get, set, def);
        for (const char* v : values) p.ValueNames.emplace_back(v);
        return p;
    }

    template <typename G, typename S>
    TPropInfo& Text(const char* name, G get, S set, std::optional<AnsiString> def = {}) {
        // DefaultText stays empty unless a default is given.
        TPropInfo& p = Add(name, TPropKind::Text);
        p.DefaultText = std::move(def);
        // The read result is wrapped in an AnsiString, so a getter may return anything an
        // AnsiString can be built from.
        p.GetText = [get](TObject* o) { return AnsiString(nv_detail::ReadMember(Self(o), get)); };
        p.SetText = [set](TObject* o, const AnsiString& v) {
            // A fresh AnsiString copy is passed, so a setter taking its parameter by value or by
            // rvalue can both bind to it.
            nv_detail::WriteMember(Self(o), set, AnsiString(v));
        };
        return p;
    }

    // Raw bytes held in an AnsiString; an empty value is never stored.
    template <typename G, typename S> TPropInfo& Binary(const char* name, G get, S set) {
        // Binary reuses Text's accessors and only replaces the kind. No default is passed, so
        // DefaultText stays empty.
        TPropInfo& p = Text(name, get, set);
        p.Kind = TPropKind::Binary;
        return p;
    }

    template <typename G, typename S>
    TPropInfo& Float(const char* name, G get, S set, std::optional<double> def = {}) {
        TPropInfo& p = Add(name, TPropKind::Float);
        p.DefaultFloat = def;
        // Reads widen to double; writes narrow to the setter's value type. For example, 0.1
        // written to a float field is stored as the nearest float.
        p.GetFloat = [get](TObject* o) { return double(nv_detail::ReadMember(Self(o), get)); };
        p.SetFloat = [set](TObject* o, double v) {
            using V = typename nv_detail::MemberValue<S>::type;
            nv_detail::WriteMember(Self(o), set, static_cast<V>(v));
        };
        return p;
    }

    // A nested persistent (a font): the reader sets its sub-properties in place; a setter,
    // when given, is called with the object so that the owner can react (Assign).
    template <typename G>
    TPropInfo& Object(const char* name, TClass cls, G get, void (C::*set)(TObject*) = nullptr) {
        // With no setter, SetObject stays empty.
        return ObjectLike(name, TPropKind::Persistent, cls, get, set);
    }
    template <typename G>
    TPropInfo& Collection(const char* name, TClass cls, G get, void (C::*set)(TObject*) = nullptr) {
        return ObjectLike(name, TPropKind::Collection, cls, get, set);
    }
    template <typename G>
    TPropInfo& Component(const char* name, TClass cls, G get, void (C::*set)(TObject*)) {
        // Unlike Object and Collection, Component has no default for the setter, so one must be
        // given, even if it is a null pointer.
        return ObjectLike(name, TPropKind::Component, cls, get, set);
    }

    // An event property held in a Closure field (or read and written through accessors).
    template <typename G, typename S> TPropInfo& Event(const char* name, G get, S set) {
        using E = typename nv_detail::MemberValue<G>::type;
        // The signature is noted under the class's Serial and the event name. For example, a
        // Closure<void(TObject*)> field notes "void(TObject*)".
        TPropInfo& p = Add(name, TPropKind::Event);
        NoteEventSignature(FInfo, name, nv_detail::ClosureSignature<E>::Text());
        p.GetEvent = [get](TObject* o) {
            const E e = nv_detail::ReadMember(Self(o), get);
            // An empty closure yields null data but still reports its Code().
            return std::pair<void*, TMethodCode>(e ? e.Data() : nullptr, e.Code());
        };
        // The name is captured as a raw pointer, so it must stay valid for as long as the setter
        // may raise; a string literal does.
        p.SetEvent = [set, name](TObject* o, std::any closure) {
            // An any holding nothing clears the event to an empty closure.
            if (!closure.has_value()) return nv_detail::WriteMember(Self(o), set, E{});
            E* e = std::any_cast<E>(&closure);
            // any_cast succeeds only for exactly type E, so a handler bound with another signature
            // raises EConvertError.
            if (!e)
                throw EConvertError(AnsiString("Method does not fit event ") + name);
            nv_detail::WriteMember(Self(o), set, std::move(*e));
        };
        return p;
    }

    // Registers a method by name so that form files can name it as an event handler.
    template <typename M> void Method(const char* name, M method) {
        using E = typename nv_detail::MethodClosure<M>::type;
        TPublishedMethod m;
        m.Name = name;
        // The raw bytes of the member pointer are copied into Code, which needs at least sizeof(M)
        // bytes.
        std::memcpy(m.Code.data(), &method, sizeof(method));
        // Bind makes a closure of this object and the method, boxed as type E, so the box passes
        // SetEvent's any_cast only for an event of the same signature.
        m.Bind = [method](TObject* o) { return std::any(E(Self(o), method)); };
        FInfo.Methods.push_back(std::move(m));
    }

private:
    // The cast is unchecked; o must really be a C or a class derived from it.
    static C* Self(TObject* o) { return static_cast<C*>(o); }

    // Add appends a named entry of the given kind and returns it, so the caller can fill in its
    // default and accessors.
    TPropInfo& Add(const char* name, TPropKind kind) {
        TPropInfo p;
        p.Name = name;
        p.Kind = kind;
        FInfo.Props.push_back(std::move(p));
        return FInfo.Props.back();
    }

    template <typename G, typename S>
    TPropInfo& Ordinal(const char* name, TPropKind kind, G get, S set,
                       std::optional<std::int64_t> def) {
        TPropInfo& p = Add(name, kind);
        p.Default = def;
        p.GetOrd = [get](TObject* o) {
            // Both a bool and an enum arrive here as a plain integer: false reads as 0, and an
            // enumerator reads as its underlying value.
            return static_cast<std::int64_t>(nv_detail::ReadMember(Self(o), get));
        };
        p.SetOrd = [set](TObject* o, std::int64_t v) {
            using V = typename nv_detail::MemberValue<S>::type;
            // The int64 is cast to the setter's value type. With a setter taking std::uint16_t,
            // 70000 is stored as 4464 (70000 − 65536).
            nv_detail::WriteMember(Self(o), set, static_cast<V>(v));
        };
        return p;
    }

    template <typename G>
    TPropInfo& ObjectLike(const char* name, TPropKind kind, TClass cls, G get,
                          void (C::*set)(TObject*)) {
        TPropInfo& p = Add(name, kind);
        p.ObjectClass = cls;
        p.GetObject = [get](TObject* o) -> TObject* {
            // The getter's result must convert to TObject*.
            return nv_detail::ReadMember(Self(o), get);
        };
        // SetObject is filled in only when a setter was given.
        if (set)
            p.SetObject = [set](TObject* o, TObject* v) { (Self(o)->*set)(v); };
        return p;
    }

    TClassInfo& FInfo;
};
