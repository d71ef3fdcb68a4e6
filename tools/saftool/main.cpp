// saftool: the command-line face of libtevo_client_saf.
//
// Exit codes: 0 success; 1 a library call or a file failed (the message
// names the result code and its meaning); 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "session.h"
#include "store_home.h"
#include "tool_layout.h"

namespace saftool {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The order here is the order in the help. The result holds pointers to the commands, not copies,
// so the groups must live on unchanged while it is in use.
std::vector<const Command *> allCommands() {
    std::vector<const Command *> all{&initCommand()};
    for (const Command &c : infoCommands()) all.push_back(&c);
    for (const std::vector<Command> *group : {&keyCommands(), &signCommands(), &cryptCommands(), &pkcs7Commands(),
                                              &envelopeCommands(), &fileCommands(), &xmlCommands(), &gmTspCommands(),
                                              &tsCommands()})
        for (const Command &c : *group) all.push_back(&c);
    return all;
}

// Names must match exactly; nullptr for an unknown one.
const Command *findCommand(const std::string &name) {
    for (const Command *c : allCommands())
        if (name == c->name) return c;
    return nullptr;
}

void printHelp() {
    std::printf(
        "usage: saftool [--home DIR] COMMAND [OPTIONS]\n"
        "\n"
        "The command-line face of libtevo_client_saf: every command but init goes\n"
        "through the library's SAF_ functions.\n"
        "\n"
        "  --version    the version\n"
        "  --home DIR   the store (init makes it, the other commands use it): sets\n"
        "               TEVO_COMMON_APPDATA=DIR and SOFTSKF_STORE=DIR/softskf for the\n"
        "               command.  Without it every command, init included, uses\n"
        "               $TEVO_COMMON_APPDATA when set (what init prints to export),\n"
        "               else $XDG_DATA_HOME/saftool, else ~/.local/share/saftool\n"
        "\n"
        "saftool runs itself again with the build's companion libraries and\n"
        "drivers (lib/companions and lib beside bin/) first on LD_LIBRARY_PATH, so\n"
        "that the library finds the device history that init writes (and the\n"
        "token's driver when its path was too long to configure).\n"
        "\n"
        "Commands:\n");
    for (const Command *c : allCommands()) std::printf("  %-10s %s\n", c->name, c->summary);
    std::printf(
        "\n`saftool COMMAND --help` describes a command.  Exit code 0 on success, 1 when\n"
        "an operation fails (the message names the library's result code in hex and\n"
        "its meaning), 2 on bad usage.\n");
}

// The dynamic loader reads LD_LIBRARY_PATH once, at start, and the library
// takes its folders from the environment when it is loaded (before main):
// to put the companion folder on the path, or to apply --home, the program
// starts again.  The Windows loader reads PATH at every load, and the
// companions are loaded on first use: there only --home needs the restart.
// A restart that ran gives the copy's exit code (Windows).
std::optional<int> restartIfNeeded(char **argv, bool homeChanged) {
    // The marker is set just before the restart, so the copy stops here and goes on with the
    // command.
    if (std::getenv("SAFTOOL_RESTARTED")) return std::nullopt;  // never loop
    const std::string lib = libraryFolder(), companions = companionFolder();
    const std::string wanted = companions + kPathListSeparator + lib;
    const char *current = std::getenv(kLibraryPathVariable);
    std::string path = current ? current : "";
    // The separator after wanted makes sure that whole folder names match: a path starting with
    // /b/companions:/b/lib64 does not count as one starting with /b/companions:/b/lib.
    const bool onPath = path == wanted || path.rfind(wanted + kPathListSeparator, 0) == 0;
    bool pathChanged = false;
    // Without a companion folder the path stays as it is and gives no reason to restart.
    if (!onPath && std::filesystem::is_directory(companions)) {
        // No separator is added to an empty path, because the Linux loader takes an empty entry as
        // the current folder.
        path = path.empty() ? wanted : wanted + kPathListSeparator + path;
        setEnvironment(kLibraryPathVariable, path);
        pathChanged = true;
    }
    if (!homeChanged && !(pathChanged && kLibraryPathReadAtStart)) return std::nullopt;
    setEnvironment("SAFTOOL_RESTARTED", "1");
    return restartSelf(argv);  // nullopt: not restarted, go on as we are
}

}  // namespace
}  // namespace saftool

int main(int argc, char **argv) {
    using namespace saftool;
    useBinaryStandardStreams();
    // The loop takes --home out wherever it stands before a --, and leaves the rest in args with
    // the command's name first. argv itself is not changed, since the restart passes it on whole.
    std::vector<char *> args;
    std::optional<std::string> home;
    for (int i = 1; i < argc; ++i) {
        // From -- on, everything is passed to the command untouched, the -- included, so a --home
        // after it does not select the store.
        if (std::strcmp(argv[i], "--") == 0) {
            for (; i < argc; ++i) args.push_back(argv[i]);
            break;
        }
        const bool inlineValue = std::strncmp(argv[i], "--home=", 7) == 0;
        if (!inlineValue && std::strcmp(argv[i], "--home") != 0) {
            args.push_back(argv[i]);
            continue;
        }
        // Stays empty when --home is the last argument, which the check below reports as a missing
        // folder.
        const char *dir = "";
        if (inlineValue)
            dir = argv[i] + 7;
        else if (i + 1 < argc)
            dir = argv[++i];
        // A value that starts with -- is taken as a sign of a forgotten folder: saftool --home
        // --version fails instead of using a folder called --version. Such a folder can be given
        // as ./--version.
        if (home || !*dir || std::strncmp(dir, "--", 2) == 0) {
            std::fprintf(stderr, "saftool: %s\n", home ? "--home given twice" : "--home needs a folder");
            return kExitUsage;
        }
        home = dir;
    }
    bool storeChanged = false;
    try {
        // Must come before restartIfNeeded, which needs the result to decide and hands the
        // environment as it then is to the copy.
        storeChanged = selectStore(home);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "saftool: the store folder: %s\n", e.what());
        return kExitFailure;
    }
    // Holds a code only where the copy ran as a child, on Windows. On POSIX a restart that worked
    // never gets back here, so the code below runs when no restart was needed or when it failed.
    if (std::optional<int> code = restartIfNeeded(argv, storeChanged)) return *code;
    // Removed so that programs started from here do not inherit it and skip their own restart.
    clearEnvironment("SAFTOOL_RESTARTED");
    if (!args.empty() && std::strcmp(args[0], "--version") == 0) {
        std::printf("saftool (tevo_client_saf) %s\n", TEVO_VERSION);
        return 0;
    }
    // A call without arguments prints the same help but exits with 2, as bad usage.
    if (args.empty() || std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0 ||
        std::strcmp(args[0], "help") == 0) {
        // saftool help NAME shows one command's help; an unknown NAME falls through to the general
        // help, still with exit code 0.
        if (args.size() >= 2 && findCommand(args[1])) {
            std::printf("usage: %s\n", findCommand(args[1])->help);
            return 0;
        }
        printHelp();
        return args.empty() ? kExitUsage : 0;
    }
    const Command *cmd = findCommand(args[0]);
    if (!cmd) {
        std::fprintf(stderr, "saftool: unknown command \"%s\" (see saftool --help)\n", args[0]);
        return kExitUsage;
    }
    // Looks for a help request before the options are parsed, so it works beside wrong or
    // incomplete options; -h wins even where it stands as an option's value.
    for (size_t i = 1; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--") == 0) break;
        if (std::strcmp(args[i], "--help") == 0 || std::strcmp(args[i], "-h") == 0) {
            std::printf("usage: %s\n", cmd->help);
            return 0;
        }
    }
    try {
        // args[0] is the command's name, so the options start one further on; the checks above
        // make sure that args is not empty here.
        Options options(static_cast<int>(args.size() - 1), args.data() + 1, cmd->valued, cmd->flags,
                        cmd->maxOperands);
        return cmd->run(options);
    } catch (const UsageError &e) {
        // Caught apart from other exceptions, so that bad usage gets the command's help and exit
        // code 2.
        std::fprintf(stderr, "saftool %s: %s\nusage: %s\n", cmd->name, e.what(), cmd->help);
        return kExitUsage;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "saftool %s: %s\n", cmd->name, e.what());
        return kExitFailure;
    }
}
