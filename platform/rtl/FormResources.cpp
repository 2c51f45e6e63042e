// Form resources (declared in FormReader.h): the forms named after a class and its ancestors,
// found in the modules that define them and parsed on first use. What was found, parsed and
// looked up is kept, so that every further window of the class only applies the kept trees.
#include "platform/rtl/FormReader.h"

#include "platform/rtl/Resources.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// A form resource as parsed, with what its first whole read looked up.
struct TKeptForm {
    std::shared_ptr<const TFormObject> Tree;
    std::shared_ptr<const TFormLookups> Lookups; // null until a read has noted them
};

// The form resources of a class and its ancestors, most distant ancestor first, as they were
// registered at one generation of the resource registry.
struct TClassForms {
    struct TForm {
        const TResourceData* Resource;
        AnsiString Source; // the form file it was embedded from, or "resource TLOG"
    };
    std::uint64_t ClassSerial = 0;
    std::uint64_t Generation = 0;
    std::vector<TForm> Forms;
};

// What the reader's messages call a form resource: the form file norvanta_embed_resources
// embedded it from, where the module says (FORMFILE), else the resource itself.
AnsiString SourceName(HINSTANCE module, const AnsiString& resName) {
    if (const TResourceData* file = FindResourceData(module, resName, "FORMFILE")) {
        AnsiString name(reinterpret_cast<const char*>(file->Data), file->Size);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty()) return name;
    }
    AnsiString source = "resource ";
    for (char ch : resName) source += char(std::toupper(static_cast<unsigned char>(ch)));
    return source;
}

TClassForms FindClassForms(TClass cls) {
    TClassForms found{cls->Serial, ResourceGeneration(), {}};
    for (TClass c = cls; c; c = c->Parent) {
        const HINSTANCE module = FindClassHInstance(c);
        const TResourceData* res = FindResourceData(module, c->Name, "RCDATA");
        if (!res) continue;
        found.Forms.insert(found.Forms.begin(), {res, SourceName(module, c->Name)});
    }
    return found;
}

// Trees are kept under the resource's place and answered only while the same bytes are there,
// so that a module loaded where an unloaded one was never meets the other's form.
class TParsedForms {
public:
    std::shared_ptr<const TClassForms> FormsOf(TClass cls) {
        std::lock_guard guard(FLock);
        auto& forms = FClasses[cls];
        if (!forms || forms->ClassSerial != cls->Serial || forms->Generation != ResourceGeneration())
            forms = std::make_shared<const TClassForms>(FindClassForms(cls));
        return forms;
    }

    TKeptForm Find(const TResourceData& res, const AnsiString& source) {
        {
            std::lock_guard guard(FLock);
            auto it = FForms.find(&res);
            if (it != FForms.end() && Holds(it->second, res)) return it->second.Kept;
        }
        // Parsed outside the lock: a form that fails to parse raises, and is not kept.
        const std::uint64_t generation = ResourceGeneration();
        TEntry entry{AnsiString(reinterpret_cast<const char*>(res.Data), res.Size), {},
                     generation};
        entry.Kept.Tree = std::make_shared<const TFormObject>(ParseFormText(entry.Text, source));
        std::lock_guard guard(FLock);
        return FForms.insert_or_assign(&res, std::move(entry)).first->second.Kept;
    }

    // Keeps what a whole read of the tree looked up, unless the resource holds another tree by
    // now or another read noted its lookups first.
    void Note(const TResourceData& res, const std::shared_ptr<const TFormObject>& tree,
              TFormLookups lookups) {
        std::lock_guard guard(FLock);
        auto it = FForms.find(&res);
        if (it == FForms.end() || it->second.Kept.Tree != tree || it->second.Kept.Lookups) return;
        it->second.Kept.Lookups = std::make_shared<const TFormLookups>(std::move(lookups));
    }

private:
    struct TEntry {
        AnsiString Text;
        TKeptForm Kept;
        std::uint64_t Generation; // the resources' when the bytes were last compared
    };
    // Resources change only as modules register theirs: while none has, the bytes are those
    // compared before.
    static bool Holds(TEntry& entry, const TResourceData& res) {
        const std::uint64_t generation = ResourceGeneration();
        if (entry.Generation == generation) return true;
        if (entry.Text.size() != res.Size ||
            std::memcmp(entry.Text.data(), res.Data, res.Size) != 0)
            return false;
        entry.Generation = generation;
        return true;
    }

    std::mutex FLock;
    std::unordered_map<const TResourceData*, TEntry> FForms;
    std::unordered_map<TClass, std::shared_ptr<const TClassForms>> FClasses;
};

TParsedForms& ParsedForms() {
    static TParsedForms forms;
    return forms;
}

void ReadForm(TComponent* instance, const TResourceData& res, const AnsiString& source) {
    const TKeptForm kept = ParsedForms().Find(res, source);
    if (kept.Lookups) {
        ReadComponentFromTree(*kept.Tree, instance, source, kept.Lookups.get());
        return;
    }
    TFormLookups found;
    ReadComponentFromTree(*kept.Tree, instance, source, nullptr, &found);
    ParsedForms().Note(res, kept.Tree, std::move(found));
}

} // namespace

void ReadComponentRes(const AnsiString& resName, TComponent* instance) {
    const HINSTANCE module = FindClassHInstance(instance->ClassType());
    const TResourceData* res = FindResourceData(module, resName, "RCDATA");
    if (!res) throw EResNotFound("Resource " + resName + " not found");
    ReadForm(instance, *res, SourceName(module, resName));
}

bool InitInheritedComponent(TComponent* instance, TClass cls) {
    if (!cls) return false;
    const std::shared_ptr<const TClassForms> forms = ParsedForms().FormsOf(cls);
    for (const TClassForms::TForm& form : forms->Forms)
        ReadForm(instance, *form.Resource, form.Source);
    return !forms->Forms.empty();
}
