// Reading the previewer's command line.
#include "apps/view/ViewOptions.h"

// Describes the form file argument and every option in kOptions.
const char* ViewUsageText() {
    return "usage: norvanta_view FORM.dfm [--png OUT.png] [--window] [--package NAME]... "
           "[--verbose]\n"
           "       norvanta_view --help | --version\n"
           "  --png OUT.png    render the form headless into OUT.png (no display needed)\n"
           "  --window         show the form on the X display ($DISPLAY); it is read again\n"
           "                   whenever the file changes\n"
           "  --package NAME   load this package too (DralValWin and norvanta always are)\n"
           "  --verbose        name each handler the file names; the preview leaves them\n"
           "                   unassigned\n"
           "  --help           print this text, then exit\n"
           "  --version        print the product name and version, then exit\n";
}

namespace {

struct TOptionSpec {
    const char* Name;
    bool TakesValue;
};

// Holds only the names and whether a value follows. What each option sets is in Apply, so a new
// option needs an entry in both places.
const TOptionSpec kOptions[] = {
    {"--help", false},   {"-h", false},       {"--version", false}, {"--verbose", false},
    {"--window", false}, {"--png", true},     {"--package", true},
};

const TOptionSpec* FindOption(const AnsiString& name) {
    for (const TOptionSpec& spec : kOptions)
        if (name == spec.Name) return &spec;
    return nullptr;
}

// Called only with a name FindOption found. A repeated --png replaces the earlier file, while a
// repeated --package adds another name.
void Apply(const AnsiString& option, const AnsiString& value, TViewOptions& o) {
    if (option == "--help" || option == "-h") o.Help = true;
    else if (option == "--version") o.Version = true;
    else if (option == "--verbose") o.Verbose = true;
    else if (option == "--window") o.Window = true;
    else if (option == "--png") o.Png = value;
    else if (option == "--package") o.Packages.push_back(value);
}

// Help or version needs neither a form nor an output, so "norvanta_view --help" passes alone.
// Otherwise a form and at least one of --png or --window are required.
void CheckComplete(const TViewOptions& o) {
    if (o.Help || o.Version) return;
    if (o.Form.empty()) throw EUsage("no form file given");
    if (o.Png.empty() && !o.Window) throw EUsage("give --png OUT.png, --window or both");
}

} // namespace

// Options take their value as the next argument or after "=" (--png=out.png).
TViewOptions ParseViewOptions(int argc, const char* const* argv) {
    TViewOptions o;
    for (int i = 1; i < argc; ++i) {
        AnsiString arg = argv[i];
        // A lone "-" counts as the form file, not an option. A second form argument raises EUsage.
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.Form.empty())
                throw EUsage("one form file at a time: \"" + o.Form + "\" and \"" + arg + "\"");
            o.Form = arg;
            continue;
        }
        AnsiString value;
        const auto eq = arg.find('=');
        // "--png=out.png" splits into "--png" and "out.png". Single-dash arguments are never
        // split.
        const bool inlineValue = arg.rfind("--", 0) == 0 && eq != AnsiString::npos;
        if (inlineValue) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
        }
        const TOptionSpec* spec = FindOption(arg);
        if (!spec) throw EUsage("unknown option \"" + arg + "\"");
        // A value-taking option consumes the next argument whatever it is, so "--png --window"
        // gives a PNG named "--window".
        if (spec->TakesValue && !inlineValue) {
            if (i + 1 >= argc) throw EUsage(arg + " needs a value");
            value = argv[++i];
        } else if (!spec->TakesValue && inlineValue) {
            throw EUsage(arg + " takes no value");
        }
        // Rejects "--package=" and an empty next argument alike.
        if (spec->TakesValue && value.empty()) throw EUsage(arg + " needs a value");
        Apply(arg, value, o);
    }
    // Runs only after the whole command line is read, so the order of options does not matter.
    CheckComplete(o);
    return o;
}
