// Command-line options of one saftool command: "--name value",
// "--name=value", flags, and operands.  Anything else is a usage error that
// names it: an unknown option (a single dash too: "-in" is not "--in"), an
// option given twice, an empty value, an operand the command does not take.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace saftool {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Options {
public:
    // `valued` names the options that take a value, `flags` those that do
    // not; the command takes at most `maxOperands` operands.
    Options(int argc, char **argv, const std::set<std::string> &valued, const std::set<std::string> &flags,
            size_t maxOperands);

    bool has(const std::string &name) const { return values_.count(name) != 0; }
    bool flag(const std::string &name) const { return flags_.count(name) != 0; }
    std::optional<std::string> get(const std::string &name) const;
    std::string get(const std::string &name, const std::string &fallback) const;
    const std::vector<std::string> &positional() const { return positional_; }
    // Every option given (valued and flags), by name, in order of name.
    std::vector<std::string> givenNames() const;

    // Throws UsageError when both options (valued or flags) are given.
    void exclusive(const std::string &a, const std::string &b, const std::string &why) const;

private:
    bool given(const std::string &name) const { return has(name) || flag(name); }

    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

}  // namespace saftool
