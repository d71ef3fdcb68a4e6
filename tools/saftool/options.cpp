/*
 * Sorts a command's arguments into values, flags and operands in one pass from left to right, all
 * in the constructor. The first argument that fits none of these throws UsageError, so an Options
 * that exists holds only names the command declared, each at most once. The const queries
 * afterwards just read the three containers.
 */
#include "options.h"

#include <cctype>

namespace saftool {
namespace {

// "-x..." and "--x..." are options; "-" (standard input) and negative
// numbers are operands.
bool looksLikeOption(const std::string &a) {
    // "-5" and "-" are operands, "-x" is not. The cast matters because isdigit is undefined for
    // negative char values.
    return a.size() >= 2 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
}

}  // namespace

Options::Options(int argc, char **argv, const std::set<std::string> &valued, const std::set<std::string> &flags,
                 size_t maxOperands) {
    bool onlyOperands = false;
    // argv[0] is parsed like the rest, so argv must already start at the command's own arguments.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (!onlyOperands && a == "--") {
            onlyOperands = true;
            continue;
        }
        if (onlyOperands || !looksLikeOption(a)) {
            if (positional_.size() >= maxOperands)
                throw UsageError("unexpected operand \"" + a + "\"" +
                                 (maxOperands == 0 ? " (this command takes options only)" : ""));
            positional_.push_back(a);
            continue;
        }
        if (a[1] != '-') {
            // For "-in=x" the '=' is at 3, so two characters from 1 give "in"; with no '=' the
            // huge count is cut at the end of the string.
            const std::string name = a.substr(1, a.find('=') - 1);  // up to '=' or the end
            const bool known = valued.count(name) || flags.count(name);
            throw UsageError("unknown option " + a + (known ? " (options take two dashes: --" + name + ")" : ""));
        }
        std::string name = a.substr(2), value;
        bool inlineValue = false;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (given(name)) throw UsageError("--" + name + " given twice");
        if (flags.count(name)) {
            if (inlineValue) throw UsageError("--" + name + " takes no value");
            flags_.insert(name);
        } else if (valued.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
                // Taking the value moves i on, so the loop does not parse it again as an argument.
                value = argv[++i];
                // A following word such as "--out" is taken for a forgotten value; "--" alone or
                // "-x" is accepted, and "--name=--out" gets past this test.
                if (value.size() > 2 && value.compare(0, 2, "--") == 0)
                    throw UsageError("--" + name + " needs a value before " + value + " (--" + name + "=" + value +
                                     " if that is the value)");
            }
            if (value.empty()) throw UsageError("--" + name + " is empty");
            values_[name] = value;
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
}

std::optional<std::string> Options::get(const std::string &name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string Options::get(const std::string &name, const std::string &fallback) const {
    auto v = get(name);
    return v ? *v : fallback;
}

std::vector<std::string> Options::givenNames() const {
    // The set merges both kinds and sorts them by name.
    std::set<std::string> all(flags_);
    for (const auto &[name, value] : values_) all.insert(name);
    return std::vector<std::string>(all.begin(), all.end());
}

void Options::exclusive(const std::string &a, const std::string &b, const std::string &why) const {
    if (given(a) && given(b)) throw UsageError("--" + a + " and --" + b + " together: " + why);
}

}  // namespace saftool
