// The commands of saftool.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "options.h"

namespace saftool {

struct Command {
    const char *name;
    const char *summary;
    const char *help;  // usage line(s) and option descriptions
    std::set<std::string> valued;
    std::set<std::string> flags;
    int (*run)(const Options &);
    size_t maxOperands = 0;  // more is a usage error
};

const std::vector<Command> &infoCommands();      // list, export-cert, cert-info, hash, random
const std::vector<Command> &keyCommands();       // login, change-pin, unblock-pin, logout
const std::vector<Command> &signCommands();      // sign, verify
const std::vector<Command> &cryptCommands();     // encrypt, decrypt
const std::vector<Command> &pkcs7Commands();     // pkcs7 sign|verify|decode
const std::vector<Command> &envelopeCommands();  // envelope seal|open
const std::vector<Command> &fileCommands();      // file encrypt|decrypt
const std::vector<Command> &xmlCommands();       // xml sign|verify|parse, seal read|count
const std::vector<Command> &gmTspCommands();     // gm-tsp time|seal|verify|endpoint
const std::vector<Command> &tsCommands();        // ts extract
const Command &initCommand();

}  // namespace saftool
