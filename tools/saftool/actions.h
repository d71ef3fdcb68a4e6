// Commands with actions ("saftool gm-tsp time", "saftool pkcs7 sign"): the
// first operand names the action, and each action takes only its own
// options (another one is a usage error naming it).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "options.h"

namespace saftool {

struct Action {
    const char *name;
    std::set<std::string> options;  // valued and flags
    int (*run)(const Options &);
    size_t operands = 0;  // operands after the action's name
};

// Runs the action the first operand names.  No action, an unknown one, an
// option the action does not take or an extra operand: UsageError.
int runAction(const std::string &command, const std::vector<Action> &actions, const Options &o);

}  // namespace saftool
