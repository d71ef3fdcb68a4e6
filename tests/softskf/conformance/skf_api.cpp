/*
 * Opens the driver library on first use, resolves its exports into one table of function pointers
 * and hands that table to the tests. The table, the module handle and the names of absent exports
 * are kept together in a function-local static that the Driver methods read. A library that cannot
 * be opened throws, but an absent export only leaves a null pointer and a name in the list, so
 * missing() has to be looked at before calling through the table.
 */
#include "skf_api.h"

#include "library.h"

#include <cstdlib>
#include <stdexcept>

#include "support/test_env.h"

namespace skfconf {
namespace {

struct Loaded {
    void *module = nullptr;
    SkfApi api;
    // Each name is added with a space before it; an empty string means that nothing required is
    // absent.
    std::string missing;
};

Loaded load() {
    Loaded l;
    std::string path = driverPath();
    std::string err;
    l.module = openDriverLibrary(path, &err);
    if (!l.module) throw std::runtime_error("cannot load the driver " + path + ": " + err);
#define SKFCONF_BIND(name)                                                                        \
    l.api.name = reinterpret_cast<PFN_SKF_##name>(driverLibrarySymbol(l.module, "SKF_" #name)); \
    if (!l.api.name) l.missing += " SKF_" #name;
    SKFCONF_FUNCTIONS(SKFCONF_BIND)
#undef SKFCONF_BIND
    // Our own token has every extension; another driver may lack them.
#define SKFCONF_BIND_EXT(name)                                                                    \
    l.api.name = reinterpret_cast<PFN_SKF_##name>(driverLibrarySymbol(l.module, "SKF_" #name)); \
    if (!l.api.name && testingOwnToken()) l.missing += " SKF_" #name;
    SKFCONF_EXTENSIONS(SKFCONF_BIND_EXT)
#undef SKFCONF_BIND_EXT
    return l;
}

const Loaded &loaded() {
    // Kept for the life of the process: the driver's own state lives there.
    static const Loaded l = load();
    // If load() throws, the static stays uninitialised and the next call tries again.
    return l;
}

}  // namespace

std::string driverPath() {
    const char *env = std::getenv("SKF_CONFORMANCE_DRIVER");
    // An empty variable counts as unset, here and in testingOwnToken(), so the path and the rule
    // for extensions agree.
    if (env && *env) return env;
#if defined(_WIN32)
    return tevo::test::binDir() + "/softskf.dll";
#else
    return tevo::test::libDir() + "/libsoftskf.so";
#endif
}

bool testingOwnToken() {
    const char *env = std::getenv("SKF_CONFORMANCE_DRIVER");
    return !(env && *env);
}

const SkfApi &Driver::api() { return loaded().api; }

std::string Driver::missing() { return loaded().missing; }

void *Driver::symbol(const char *name) { return driverLibrarySymbol(loaded().module, name); }

}  // namespace skfconf
