// The man page and the shell completions, written from the command line
// itself, so that every subcommand and option appears in them as --help
// shows it (the build runs `scalectl --generate-man` and
// `--generate-completion bash|zsh`). The man page's prose lives in its
// template (man/scalectl.1.in); the lists and the exit codes come from here.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "commands/commands.h"
#include "core/exit_codes.h"
#include "core/failure.h"

namespace scalectl {

namespace {

// CLI11 returns only the subcommands parsed from the command line unless a filter is passed; the
// filter that accepts everything gets all defined ones. An empty group is CLI11's way to hide a
// subcommand, and hidden ones stay out of the page and the completions.
std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
    std::vector<const CLI::App*> subs;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!sub->get_group().empty()) subs.push_back(sub);
    }
    return subs;
}

// The options a person can give, without --help (every command has it).
std::vector<const CLI::Option*> optionsOf(const CLI::App& app, bool positional) {
    std::vector<const CLI::Option*> out;
    for (const CLI::Option* opt : app.get_options([](const CLI::Option*) { return true; })) {
        // Hidden options have an empty group, as with subcommands. The help option is recognised
        // by its long names being exactly "help"; the completion writers add it back by hand.
        if (opt->get_group().empty() || opt->get_lnames() == std::vector<std::string>{"help"}) {
            continue;
        }
        // An option declared with both a positional name and a dashed one counts as an option
        // here, not as a positional. So each option falls into exactly one of the two lists, and
        // those in the non-positional list have at least one dashed name, which zshSpecs relies
        // on.
        if ((opt->get_positional() && opt->nonpositional() == false) == positional) {
            out.push_back(opt);
        }
    }
    return out;
}

// Every name of an option: "-o", "--output".
std::vector<std::string> namesOf(const CLI::Option* opt) {
    std::vector<std::string> names;
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    return names;
}

// CLI11 expects zero items for a plain flag, so anything else means that a word follows the
// option.
bool takesValue(const CLI::Option* opt) {
    return opt->get_items_expected_max() != 0;
}

// The value's name without the checks CLI11 appends ("INT:INT in [1 - 64]").
std::string valueName(const CLI::Option* opt) {
    std::string name = opt->get_type_name();
    // Without a colon find gives npos and the whole name stays; "INT:INT in [1 - 64]" becomes
    // "INT".
    name = name.substr(0, name.find(':'));
    return name.empty() ? "VALUE" : name;
}

// Options whose value is a path: completed with file names.
bool takesPath(const CLI::Option* opt) {
    // The value name is asked first; the long names catch path options whose value is declared as
    // plain text, such as -o,--output of convert. A new path option of that kind needs its long
    // name here to be completed with files.
    static const std::set<std::string> longNames = {"output", "input", "journal",
                                                    "fleet",  "trace", "map"};
    const std::string type = valueName(opt);
    if (type == "FILE" || type == "DIR" || type == "PATH") return true;
    for (const std::string& l : opt->get_lnames()) {
        if (longNames.count(l)) return true;
    }
    return false;
}

// Text for roff: backslashes and minus signs escaped, no line starting
// with a control character.
std::string roff(const std::string& text) {
    // Two passes in this order: characters are escaped first, then lines are guarded. The other
    // way round, the backslash of the "\&" guard would itself be escaped and show up in the page.
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    std::string lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
        // Every line gets its newline back, also a last one that had none, so non-empty text
        // always comes out ending in "\n". Callers put the next request right behind it, or remove
        // the newline where text must go on in the same line.
        lines += line + "\n";
    }
    return lines;
}

// Gives one line without a newline at its end; -o,--output of convert becomes "\fB\-o\fR,
// \fB\-\-output\fR \fITEXT\fR".
std::string optionSynopsis(const CLI::Option* opt) {
    std::string text;
    for (const std::string& name : namesOf(opt)) {
        text += (text.empty() ? "" : ", ") + std::string("\\fB") + roff(name) + "\\fR";
        // Takes out the newline that roff added to this name. Those of earlier names are already
        // gone, so the first one found is the right one, and as a name is never empty there is one
        // to find.
        text.erase(text.find('\n'), 1);
    }
    if (takesValue(opt)) text += " \\fI" + valueName(opt) + "\\fR";
    return text;
}

std::string optionEntries(const CLI::App& app) {
    std::string text;
    for (const CLI::Option* opt : optionsOf(app, false)) {
        // .TP takes the next line as the tag and what follows as the indented text, so the
        // synopsis must stay on one line. The description brings its own newline.
        text += ".TP\n" + optionSynopsis(opt) + "\n" + roff(opt->get_description());
    }
    return text;
}

std::string commandSynopsis(const CLI::App& sub) {
    std::string text = "\\fB" + roff(sub.get_name());
    // Drops the newline from roff so that the font change and the arguments stay on the tag line.
    // TYPE of convert is not marked required, so its line reads "\fBconvert\fR [\fITYPE\fR]
    // [\fIOPTIONS\fR]".
    text.pop_back();
    text += "\\fR";
    for (const CLI::Option* p : optionsOf(sub, true)) {
        const std::string name = "\\fI" + p->get_name() + "\\fR";
        text += " " + (p->get_required() ? name : "[" + name + "]");
    }
    if (!optionsOf(sub, false).empty()) text += " [\\fIOPTIONS\\fR]";
    return text;
}

std::string subcommandEntries(const CLI::App& app) {
    std::string text;
    for (const CLI::App* sub : subcommandsOf(app)) {
        text += ".TP\n" + commandSynopsis(*sub) + "\n" + roff(sub->get_description());
        std::string args;
        for (const CLI::Option* p : optionsOf(*sub, true)) {
            args += ".TP\n\\fI" + p->get_name() + "\\fR\n" + roff(p->get_description());
        }
        const std::string options = optionEntries(*sub);
        // .RS and .RE set the arguments and options one level deeper, under their subcommand; the
        // pair is left out when there is nothing to put between them.
        if (!args.empty() || !options.empty()) text += ".RS\n" + args + options + ".RE\n";
    }
    return text;
}

std::string exitStatusEntries() {
    std::string text;
// SCALECTL_EXIT_CODES applies this macro to each of its entries, so a code added to that list
// appears in the page without a change here. The name goes unused; only the number and its meaning
// are printed.
#define SCALECTL_EXIT_ENTRY(name, code, meaning) \
    text += ".TP\n.B " + std::to_string(code) + "\n" + roff(meaning);
    SCALECTL_EXIT_CODES(SCALECTL_EXIT_ENTRY)
#undef SCALECTL_EXIT_ENTRY
    return text;
}

// The mark is replaced together with its newline, so the inserted text has to end its own last
// line, as the entry lists do. A missing mark is an error rather than a page that silently lacks a
// list.
std::string replaced(std::string text, const std::string& mark, const std::string& by) {
    const std::string line = mark + "\n";
    const auto at = text.find(line);
    if (at == std::string::npos) {
        throw Failure(kExitFile, "the man page template has no line " + mark);
    }
    return text.replace(at, line.size(), by);
}

std::string manPage(const CLI::App& app, const std::string& templateText) {
    std::string page = replaced(templateText, "@OPTIONS@", optionEntries(app));
    page = replaced(page, "@SUBCOMMANDS@", subcommandEntries(app));
    page = replaced(page, "@EXIT_STATUS@", exitStatusEntries());
    // A line that starts with .\" is a roff comment: it is in the file but not in the displayed
    // page.
    return ".\\\" Generated by scalectl --generate-man from man/scalectl.1.in; edit that.\n" + page;
}

// Nothing is quoted, so this suits only lists whose items hold no blanks, such as option and
// subcommand names.
std::string words(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& w : list) text += (text.empty() ? "" : " ") + w;
    return text;
}

// "a|b|c": a case pattern of bash.
std::string alternatives(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& w : list) text += (text.empty() ? "" : "|") + w;
    // A case branch with an empty pattern is a syntax error in bash, which would break the whole
    // script; a pattern that matches no real option stands in.
    return text.empty() ? "--no-such-option" : text;
}

// What a positional argument is completed with.
enum class Completes { Nothing, Files, Types, Reports };
// The choice hangs on the name the positional was declared with: a new one called FILE, DIR or
// TYPE is completed without further work, and renaming one drops its completion without an error.
// NAME counts only under report, as other subcommands may mean something else by it.
Completes positionalKind(const CLI::App& sub, const CLI::Option* p) {
    const std::string name = p->get_name();
    if (name == "FILE" || name == "DIR") return Completes::Files;
    if (name == "TYPE") return Completes::Types;
    if (name == "NAME" && sub.get_name() == "report") return Completes::Reports;
    return Completes::Nothing;
}

// First gathers the lists from the command line, then splices them into a fixed script. The option
// names are frozen at generation, while type and report names are asked from the program at each
// completion.
std::string bashCompletion(const CLI::App& app) {
    std::vector<std::string> subs, globalOptions, globalValued, pathOptions;
    for (const CLI::App* sub : subcommandsOf(app)) subs.push_back(sub->get_name());
    // Fills the caller's list and, on the side, the one pathOptions list shared by the program and
    // all subcommands. An option name that takes a path in one place is therefore completed with
    // files wherever it is typed.
    auto collect = [&](const CLI::App& a, std::vector<std::string>& all) {
        for (const CLI::Option* opt : optionsOf(a, false)) {
            for (const std::string& n : namesOf(opt)) {
                all.push_back(n);
                if (takesPath(opt)) pathOptions.push_back(n);
            }
        }
    };
    collect(app, globalOptions);
    globalOptions.push_back("--help");
    // Needed for the script's search for the subcommand: in "scalectl --scale sim read" the word
    // after --scale must be skipped, or "sim" would be taken for the subcommand. Options of
    // subcommands don't matter here, as the search has ended by then.
    for (const CLI::Option* opt : optionsOf(app, false)) {
        if (takesValue(opt)) {
            for (const std::string& n : namesOf(opt)) globalValued.push_back(n);
        }
    }
    std::string perCommand, firstArgument;
    for (const CLI::App* sub : subcommandsOf(app)) {
        std::vector<std::string> opts;
        collect(*sub, opts);
        opts.push_back("--help");
        perCommand += "        " + sub->get_name() + ") options=\"" + words(opts) + "\" ;;\n";
        // Only the first positional gets a completion in bash; the script clears first again as
        // soon as position is no longer 0.
        const auto positionals = optionsOf(*sub, true);
        if (!positionals.empty()) {
            const Completes kind = positionalKind(*sub, positionals.front());
            const char* what = kind == Completes::Files     ? "files"
                               : kind == Completes::Types   ? "types"
                               : kind == Completes::Reports ? "reports"
                                                            : nullptr;
            if (what) firstArgument += "        " + sub->get_name() + ") first=" + what + " ;;\n";
        }
    }
    // The same name, such as -o, may come from several subcommands. The set keeps one of each and
    // sorts them, so the pattern does not depend on the order of the subcommands.
    const std::set<std::string> uniquePaths(pathOptions.begin(), pathOptions.end());
    const std::string pathCase = alternatives({uniquePaths.begin(), uniquePaths.end()});

    // The word before the cursor is looked at first, so option values complete alike before and
    // after the subcommand; then come subcommands, options and the first argument, in that order.
    // Type and report names match regardless of case, and an opening quote already typed is
    // ignored. With no candidate, "-o default" lets the shell fall back to file names.
    return "# bash completion of scalectl, generated from its command line by\n"
           "# `scalectl --generate-completion bash`: subcommands, their options, and\n"
           "# the type and report names, which scalectl itself lists.\n"
           "_scalectl() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local program=${COMP_WORDS[0]} subcommand=\"\" position=0 word i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        if [[ -z $subcommand ]]; then\n"
           "            case $word in\n"
           "                " +
           alternatives(globalValued) + ") ((i++)) ;;\n" +
           "                -*) ;;\n"
           "                *) subcommand=$word ;;\n"
           "            esac\n"
           "        elif [[ $word != -* ]]; then\n"
           "            ((position++))\n"
           "        fi\n"
           "    done\n"
           "    case $prev in\n"
           "        --scale) COMPREPLY=($(compgen -W \"sim network:\" -- \"$cur\")); return ;;\n"
           "        " +
           pathCase +
           ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "    esac\n"
           "    if [[ -z $subcommand ]]; then\n"
           "        if [[ $cur == -* ]]; then\n"
           "            COMPREPLY=($(compgen -W \"" +
           words(globalOptions) +
           "\" -- \"$cur\"))\n"
           "        else\n"
           "            COMPREPLY=($(compgen -W \"" +
           words(subs) +
           "\" -- \"$cur\"))\n"
           "        fi\n"
           "        return\n"
           "    fi\n"
           "    local options=\"\" first=\"\"\n"
           "    case $subcommand in\n" +
           perCommand +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case $subcommand in\n" +
           firstArgument +
           "    esac\n"
           "    ((position == 0)) || first=\"\"\n"
           "    case $first in\n"
           "        files) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
           "        types|reports)\n"
           "            # Names hold blanks: one candidate a line, quoted for the shell.\n"
           "            local IFS=$'\\n' name typed=${cur#[\\\"\\']}\n"
           "            COMPREPLY=()\n"
           "            for name in $(\"$program\" \"$first\" 2>/dev/null); do\n"
           "                [[ ${name,,} == \"${typed,,}\"* ]] && COMPREPLY+=(\"$(printf '%q' "
           "\"$name\")\")\n"
           "            done ;;\n"
           "    esac\n"
           "}\n"
           "complete -o default -F _scalectl scalectl\n";
}

// A text inside a single-quoted zsh spec: ' would end the quote, ] a
// description in brackets, : a field of a message or a _describe entry.
std::string zshText(const std::string& text, bool inBrackets = false) {
    std::string out;
    for (char c : text) {
        // The colon stays plain in a bracketed description, where it separates nothing.
        // Backslashes are escaped as well, so that one in the text is not read as an escape for
        // the character behind it.
        if (c == '[' || c == ']' || (c == ':' && !inBrackets) || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\'') {
            // Closes the quoted string, adds an escaped quote and opens the string again: it's
            // becomes it'\''s.
            out += "'\\''";
        } else if (c != '\n') {
            out += c;
        }
    }
    return out;
}

// Each spec ends with a backslash and a newline, continuing the _arguments command, so the caller
// must always put another spec after the last one.
std::string zshSpecs(const CLI::App& a, const std::string& indent) {
    std::string text;
    for (const CLI::Option* opt : optionsOf(a, false)) {
        const std::vector<std::string> names = namesOf(opt);
        std::string value;
        if (takesValue(opt)) {
            // In _arguments an action of a single blank shows the value's name as a message and
            // offers no candidates. For --sep of convert the spec is '--sep[column
            // separator]:TEXT: '.
            value = ":" + zshText(valueName(opt)) + ":" + (takesPath(opt) ? "_files" : " ");
        }
        const std::string desc = "[" + zshText(opt->get_description(), true) + "]" + value;
        if (names.size() == 1) {
            text += indent + "'" + names[0] + desc + "' \\\n";
        } else {
            // Several names share one description: '(-o --output)'{-o,--output}'[...]'. The braces
            // stay outside the quotes so that zsh expands them into one spec per name, and the
            // list in parentheses stops offering either name once one of them is typed.
            text += indent + "'(" + words(names) + ")'{" + names[0];
            for (std::size_t i = 1; i < names.size(); ++i) text += "," + names[i];
            text += "}'" + desc + "' \\\n";
        }
    }
    return text;
}

std::string zshCompletion(const CLI::App& app) {
    std::string subs, cases;
    for (const CLI::App* sub : subcommandsOf(app)) {
        subs += "        '" + sub->get_name() + ":" + zshText(sub->get_description()) + "'\n";
        std::string positionals;
        int n = 0;
        for (const CLI::Option* p : optionsOf(*sub, true)) {
            const Completes kind = positionalKind(*sub, p);
            const std::string action = kind == Completes::Files     ? "_files"
                                       : kind == Completes::Types   ? "_scalectl_names types"
                                       : kind == Completes::Reports ? "_scalectl_names reports"
                                                                    : " ";
            // Every positional gets a numbered spec, counted from 1 within its subcommand, so
            // later arguments are completed too; TYPE of convert gives '1:TYPE:_scalectl_names
            // types'.
            positionals += "                '" + std::to_string(++n) + ":" +
                           zshText(p->get_name()) + ":" + action + "' \\\n";
        }
        // The help spec comes last because it has no trailing backslash: it ends the _arguments
        // command that the specs before it continue, and ";;" closes the branch.
        cases += "            " + sub->get_name() + ")\n                _arguments \\\n" +
                 zshSpecs(*sub, "                ") + positionals +
                 "                '(- *)'{-h,--help}'[print the help and exit]' ;;\n";
    }
    // The first _arguments call handles the global options and the subcommand. The double colon in
    // '*::argument' then narrows words to the remaining arguments, so $words[1] is the subcommand
    // in the case below and its own _arguments counts positions from there.
    return "#compdef scalectl\n"
           "# zsh completion of scalectl, generated from its command line by\n"
           "# `scalectl --generate-completion zsh`.\n"
           "_scalectl_names() {\n"
           "    local -a names\n"
           "    names=(${(f)\"$(${words[1]:-scalectl} $1 2>/dev/null)\"})\n"
           "    _describe -t names \"$1\" names\n"
           "}\n"
           "_scalectl() {\n"
           "    local curcontext=\"$curcontext\" state line\n"
           "    local -a subcommands\n"
           "    subcommands=(\n" +
           subs +
           "    )\n"
           "    _arguments -C \\\n" +
           zshSpecs(app, "        ") +
           "        '(- *)'{-h,--help}'[print the help and exit]' \\\n"
           "        '1:subcommand:->subcommand' \\\n"
           "        '*::argument:->argument'\n"
           "    case $state in\n"
           "        subcommand) _describe -t subcommands 'scalectl subcommand' subcommands ;;\n"
           "        argument)\n"
           "            case $words[1] in\n" +
           cases +
           "            esac ;;\n"
           "    esac\n"
           "}\n"
           "_scalectl \"$@\"\n";
}

void writeTo(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the test because buffered text may reach the disk only now; a full disk would
    // otherwise go unnoticed. Binary mode keeps "\n" line ends on every platform.
    out.close();
    if (!out) throw Failure(kExitFile, "cannot write " + path);
}

}  // namespace

// Reads argv itself and uses app only as the description to print from. A value means the work is
// done or has failed and is the exit code; nullopt leaves the command line to the caller.
std::optional<int> generateDocs(const CLI::App& app, int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string what = argv[1];
    try {
        if (what == "--generate-man" && argc == 4) {
            std::ifstream in(argv[2], std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // A file that could not be opened shows up here, as in keeps its failed state. An
            // empty template passes this test and fails later in replaced, at the first mark.
            if (!in) throw Failure(kExitFile, std::string("cannot read ") + argv[2]);
            writeTo(argv[3], manPage(app, text.str()));
            return kExitOk;
        }
        if (what == "--generate-completion" && argc == 4) {
            const std::string shell = argv[2];
            if (shell != "bash" && shell != "zsh") {
                throw Failure(kExitUsage, "--generate-completion takes bash or zsh");
            }
            writeTo(argv[3], shell == "bash" ? bashCompletion(app) : zshCompletion(app));
            return kExitOk;
        }
    } catch (const Failure& f) {
        // Any Failure from above, be it an unreadable template, a missing mark or an output that
        // can't be written, becomes a message on standard error and its own exit code instead of
        // leaving this function.
        std::fprintf(stderr, "scalectl: %s\n", f.what());
        return f.exitCode();
    }
    // Complete calls have returned by now, so one of the two options at this point means the wrong
    // number of arguments.
    if (what == "--generate-man" || what == "--generate-completion") {
        std::fprintf(stderr,
                     "scalectl: use --generate-man TEMPLATE OUT or --generate-completion "
                     "bash|zsh OUT\n");
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace scalectl
