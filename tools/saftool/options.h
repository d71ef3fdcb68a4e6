// Command-line options of one saftool command: "--name value",
// "--name=value", flags, and positional arguments.
#pragma once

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
    // not; anything else starting with "--" is a usage error.
    Options(int argc, char **argv, const std::set<std::string> &valued, const std::set<std::string> &flags);

    bool has(const std::string &name) const { return values_.count(name) != 0; }
    bool flag(const std::string &name) const { return flags_.count(name) != 0; }
    std::optional<std::string> get(const std::string &name) const;
    std::string get(const std::string &name, const std::string &fallback) const;
    const std::vector<std::string> &positional() const { return positional_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

}  // namespace saftool
