/*
 * Looks up the first operand in a command's table of actions, checks the given options and the
 * operand count against the match, then runs it and passes its result back.
 */
#include "actions.h"

namespace saftool {

int runAction(const std::string &command, const std::vector<Action> &actions, const Options &o) {
    std::string names;
    for (const Action &a : actions)
        names += std::string(names.empty() ? "" : (&a == &actions.back() ? " or " : ", ")) + a.name;
    if (o.positional().empty()) throw UsageError("give the action: " + names);
    const std::string &wanted = o.positional()[0];
    for (const Action &a : actions) {
        if (wanted != a.name) continue;
        for (const std::string &name : o.givenNames())
            if (!a.options.count(name))
                throw UsageError("--" + name + " is not an option of `saftool " + command + " " + a.name + "`");
        // With operands = 1, two positionals pass, and positional()[2] is the first surplus one.
        if (o.positional().size() > 1 + a.operands)
            throw UsageError("unexpected operand \"" + o.positional()[1 + a.operands] + "\"");
        return a.run(o);
    }
    throw UsageError("unknown action \"" + wanted + "\" (the actions are " + names + ")");
}

}  // namespace saftool
