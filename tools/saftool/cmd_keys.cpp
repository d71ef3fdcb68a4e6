// login, logout.
#include <cstdio>

#include "commands.h"
#include "help_text.h"
#include "login.h"
#include "session.h"

namespace saftool {
namespace {

constexpr SGD_UINT32 kUserPin = 1;

int runLogin(const Options &o) {
    Session s;
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Container c = pickContainer(s, o.get("container"), alg);
    Login login(s, c, o);
    std::printf("PIN accepted for %s (%s)\n", c.name.c_str(), triesLeft(login.remaining()).c_str());
    return 0;
}

int runLogout(const Options &) {
    Session s;
    check(SAF_Logout(s.handle(), kUserPin), "SAF_Logout");
    std::printf("logged out\n");
    return 0;
}

}  // namespace

const std::vector<Command> &keyCommands() {
    static const std::vector<Command> cmds = {
        {"login", "check the user PIN of a container's device",
         "saftool login [--container NAME | --alg sm2|rsa] [--pin PIN]\n" SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP
         "  Reports the tries left, or that the PIN is locked.  A login lasts as long\n"
         "  as the process that made it: sign and decrypt log in by themselves and\n"
         "  log out when done.",
         {"container", "alg", "pin"}, {}, runLogin},
        {"logout", "clear the login state of every connected device",
         "saftool logout\n"
         "  Clears the login state this process holds on every device.",
         {}, {}, runLogout},
    };
    return cmds;
}

}  // namespace saftool
