// login, change-pin, unblock-pin, logout.
#include <cstdio>

#include "commands.h"
#include "help_text.h"
#include "login.h"
#include "pin_input.h"
#include "session.h"

namespace saftool {
namespace {

// Handed as the PIN type to both SAF_ChangePin and SAF_Logout; the unblock call takes no such
// argument.
constexpr SGD_UINT32 kUserPin = 1;

// Casts const away because the SAF calls take non-const pointers. The result points into the
// string's own buffer, so it is valid only while that string lives unchanged, and callers pass the
// size beside it.
SGD_UCHAR *bytesOf(const std::string &t) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(t.data())); }

// The check happens in the constructor of Login: the success line is reached only if that
// constructor returned. Locals are destroyed in reverse order, so the Login goes before the
// Session it was made from and must stay declared after it.
int runLogin(const Options &o) {
    Session s;
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Container c = pickContainer(s, o.get("container"), alg);
    Login login(s, c, o);
    std::printf("PIN accepted for %s (%s)\n", c.name.c_str(), triesLeft(login.remaining()).c_str());
    return 0;
}

int runChangePin(const Options &o) {
    Session s;
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Container c = pickContainer(s, o.get("container"), alg);
    Pin oldPin = readPin(o.get("pin"), "SAFTOOL_PIN", "current user PIN");
    // An empty entry is refused before SAF_ChangePin is called, so it is not put to the device as
    // an attempt.
    if (oldPin.text().empty()) throw std::runtime_error("the current user PIN is empty (nothing was tried)");
    Pin newPin = readNewPin(o.get("new-pin"), "SAFTOOL_NEW_PIN", "new user PIN");
    SGD_UINT32 remaining = 0;
    const SGD_UINT32 rv =
        SAF_ChangePin(s.handle(), kUserPin, bytesOf(c.name), static_cast<SGD_UINT32>(c.name.size()),
                      bytesOf(oldPin.text()), static_cast<SGD_UINT32>(oldPin.text().size()), bytesOf(newPin.text()),
                      static_cast<SGD_UINT32>(newPin.text().size()), &remaining);
    // The two codes that can be explained better are taken out before the general check below,
    // which knows neither the PIN rule nor the count in remaining.
    if (rv == SAR_IndataErr)
        throw SafError::explained("SAF_ChangePin", rv, "the new PIN is 6 to 16 ASCII letters or digits");
    if (rv == SAR_NotLoginErr) throw SafError("SAF_ChangePin", rv, " (" + triesLeft(remaining) + ")");
    check(rv, "SAF_ChangePin");
    std::printf("user PIN of %s changed\n", c.name.c_str());
    return 0;
}

// The token's unblock: the administrator PIN and the new user PIN, each
// ended by a zero byte, handed to the device's remote unblock.
int runUnblockPin(const Options &o) {
    Session s;
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Container c = pickContainer(s, o.get("container"), alg);
    Pin admin = readPin(o.get("admin-pin"), "SAFTOOL_ADMIN_PIN", "administrator PIN");
    // Both PINs have to be non-empty because only zero bytes separate them in the block built
    // below: an empty one would shrink to its bare terminator.
    if (admin.text().empty()) throw std::runtime_error("the administrator PIN is empty (nothing was tried)");
    Pin newPin = readNewPin(o.get("new-pin"), "SAFTOOL_NEW_PIN", "new user PIN");
    if (newPin.text().empty()) throw std::runtime_error("the new user PIN is empty");
    Pin data;
    data.reserve(admin.text().size() + newPin.text().size() + 2);
    // The order matters: administrator PIN first, then the new one. PINs of 8 and 6 characters
    // give 8 + 1 + 6 + 1 = 16 bytes, just what was reserved, and the size passed on counts both
    // zero bytes.
    for (const Pin *part : {&admin, &newPin}) {
        for (char ch : part->text()) data.append(ch);
        data.append('\0');
    }
    // This call takes the container name without a length, hence c_str() with its terminating zero
    // instead of bytesOf and size().
    const SGD_UINT32 rv = SAF_Ext_UnlockPin(s.handle(), const_cast<char *>(c.name.c_str()), bytesOf(data.text()),
                                            static_cast<SGD_UINT32>(data.text().size()));
    if (rv == SAR_ObjErr)
        throw SafError::explained("SAF_Ext_UnlockPin", rv,
                                  "the device of " + c.name + " does not offer an unblock through the library");
    check(rv, "SAF_Ext_UnlockPin");
    std::printf("user PIN of %s unblocked and set anew\n", c.name.c_str());
    return 0;
}

// No container is picked, since SAF_Logout gets only the session handle and the PIN type.
int runLogout(const Options &) {
    Session s;
    check(SAF_Logout(s.handle(), kUserPin), "SAF_Logout");
    std::printf("logged out\n");
    return 0;
}

}  // namespace

// The table is built on the first call and kept until the process ends, so the returned reference
// stays valid. Each entry's option list names what its handler reads: unblock-pin has admin-pin
// where change-pin has pin.
const std::vector<Command> &keyCommands() {
    static const std::vector<Command> cmds = {
        {"login", "check the user PIN of a container's device",
         "saftool login [--container NAME | --alg sm2|rsa] [--pin PIN]\n" SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP
         "  Reports the tries left, or that the PIN is locked.  A login lasts as long\n"
         "  as the process that made it: sign and decrypt log in by themselves and\n"
         "  log out when done.",
         {"container", "alg", "pin"}, {}, runLogin},
        {"change-pin", "change the user PIN of a container's device",
         "saftool change-pin [--container NAME | --alg sm2|rsa] [--pin PIN] [--new-pin PIN]\n" SAFTOOL_CONTAINER_HELP
         "  --pin PIN         the current user PIN (else $SAFTOOL_PIN, else asked)\n"
         "  --new-pin PIN     the new one, 6 to 16 ASCII letters or digits (else\n"
         "                    $SAFTOOL_NEW_PIN, else asked twice on the terminal)\n"
         "  A wrong current PIN reports the tries left.",
         {"container", "alg", "pin", "new-pin"}, {}, runChangePin},
        {"unblock-pin", "unblock the user PIN with the administrator PIN and set a new one",
         "saftool unblock-pin [--container NAME | --alg sm2|rsa] [--admin-pin PIN] [--new-pin PIN]\n"
         SAFTOOL_CONTAINER_HELP
         "  --admin-pin PIN   the administrator PIN of the container's device (else\n"
         "                    $SAFTOOL_ADMIN_PIN, else asked)\n"
         "  --new-pin PIN     the new user PIN (else $SAFTOOL_NEW_PIN, else asked twice)\n"
         "  Through the device's remote unblock (SAF_Ext_UnlockPin); the tries of the\n"
         "  user PIN are full again afterwards.",
         {"container", "alg", "admin-pin", "new-pin"}, {}, runUnblockPin},
        {"logout", "clear the login state of every connected device",
         "saftool logout\n"
         "  Clears the login state this process holds on every device.",
         {}, {}, runLogout},
    };
    return cmds;
}

}  // namespace saftool
