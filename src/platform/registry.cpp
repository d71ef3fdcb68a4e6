/*
 * Looks up and stores string values in an INI text file that stands in for a registry. Both public
 * calls read the whole file, split it into lines and classify each with parseLine while tracking
 * whether the current section is the wanted key. The query decodes the last matching value; the
 * writer edits the list of lines, leaving comments and other keys in place, and replaces the file
 * through a temporary one. Parsed names and values are views into the lines, so those must outlive
 * them and stay unchanged while the views are in use.
 */
#include "platform/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace tevo::platform {

namespace {

constexpr std::string_view kDefaultValueName = "@";
constexpr std::string_view kBlanks = " \t";

// The result is a view into the argument, or an empty view with a null data pointer when there is
// nothing but blanks.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// Prefixes that mark a value of another type than a string.
bool hasTypePrefix(std::string_view v) {
    return startsWithNoCase(v, "dword:") || startsWithNoCase(v, "qword:") || startsWithNoCase(v, "hex:") ||
           startsWithNoCase(v, "hex(");
}

std::string_view valueNameOf(const char *valueName) {
    return (valueName && *valueName) ? std::string_view(valueName) : kDefaultValueName;
}

// An existing empty file gives an empty string, while nullopt means it could not be opened or
// read. fread returns 0 both at the end and on an error, hence the ferror test.
std::optional<std::string> readWholeFile(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string data;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return data;
}

// The byte order mark is dropped because it would hide the '[' of a section on the first line. A
// final line break adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> splitLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// One meaningful line of the file.
struct Line {
    enum Kind { kOther, kSection, kValue } kind = kOther;
    std::string_view name;  // section path or value name
    std::string_view raw;   // the value's text as written (value lines)
};

Line parseLine(std::string_view line) {
    Line out;
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#') return out;
    if (t.front() == '[') {
        // A header without its closing bracket counts as kOther, so the section before it stays in
        // force. A lone "[" also ends here, which keeps the size - 2 below from wrapping.
        if (t.back() != ']') return out;
        out.kind = Line::kSection;
        out.name = trim(t.substr(1, t.size() - 2));
        return out;
    }
    // The first '=' divides the line, so "a=b=c" is the name "a" with the text "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return out;
    out.kind = Line::kValue;
    out.name = trim(t.substr(0, eq));
    out.raw = t.substr(eq + 1);
    return out;
}

// A value as stored: its text, and whether it is a string.
struct Value {
    std::string_view text;
    bool isString = true;
};

Value decodeValue(std::string_view raw) {
    std::string_view v = trim(raw);
    // Quotes are tested before type prefixes, so a quoted "dword:1" is a string. One outer pair is
    // removed and quotes further in are kept as they are; a single quote character is too short to
    // be a pair.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return {v.substr(1, v.size() - 2), true};
    return {v, !hasTypePrefix(v)};
}

// The backslash test keeps siblings apart: for the key "SOFTWARE\A", index 10 holds '\' in
// "SOFTWARE\A\B" but 'B' in "SOFTWARE\AB".
bool isSubKeyOf(std::string_view section, std::string_view key) {
    return section.size() > key.size() && section[key.size()] == '\\' &&
           equalsNoCase(section.substr(0, key.size()), key);
}

// Adds quotes where decodeValue would otherwise change the value: blanks at either end, a leading
// quote, or text that looks like a typed value. The text "x" with its own quotes is stored as
// ""x"", and decoding takes off just the outer pair.
std::string encodeValue(std::string_view value) {
    bool literal = value.empty() ||
                   (value.find_first_not_of(kBlanks) == 0 && value.find_last_not_of(kBlanks) == value.size() - 1 &&
                    value.front() != '"' && !hasTypePrefix(value));
    if (literal) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append(1, '"').append(value).append(1, '"');
    return quoted;
}

bool writeWholeFile(const std::string &path, const std::string &data) {
    std::error_code ec;
    std::filesystem::path target(path);
    // An error here is not examined, because opening the temporary file fails if the folder is
    // absent.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose writes out buffered data and can fail by itself. It stands first in the expression so
    // that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    // The temporary file lies in the same folder as the target, so the rename replaces it in one
    // step and a reader finds either the old or the new content.
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

// parseLine trims section names, so a key with blanks at its ends would not be found again under
// the name given.
bool validKeyPath(std::string_view key) {
    return !key.empty() && trim(key) == key && key.find_first_of("]\r\n") == std::string_view::npos;
}

// An '=' would end the name too early, and a leading '[', ';' or '#' would make parseLine take the
// line for a section or a comment.
bool validValueName(std::string_view name) {
    return !name.empty() && trim(name) == name && name.find_first_of("=\r\n") == std::string_view::npos &&
           name.front() != '[' && name.front() != ';' && name.front() != '#';
}

}  // namespace

std::string registryFilePath() {
    const char *named = std::getenv("TEVO_REGISTRY_FILE");
    if (named && *named) return named;
    return commonAppDataFolder() + kPathSeparator + "TEVO" + kPathSeparator + "registry.ini";
}

int xreg_query_string(const char *keyPath, const char *valueName, char *out, uint32_t outSize) {
    if (out && outSize > 0) out[0] = '\0';
    if (!keyPath) return kRegKeyNotOpen;
    std::optional<std::string> text = readWholeFile(registryFilePath());
    if (!text) return kRegKeyNotOpen;

    const std::string_view key = trim(keyPath);
    const std::string_view name = valueNameOf(valueName);
    bool keyFound = false;
    bool inKey = false;
    std::optional<Value> found;  // views into `lines`
    const std::vector<std::string> lines = splitLines(*text);
    for (const std::string &l : lines) {
        Line line = parseLine(l);
        if (line.kind == Line::kSection) {
            // A key may have several sections in the file; the scan goes through all of them, and
            // the last match in any of them counts.
            inKey = equalsNoCase(line.name, key);
            keyFound = keyFound || inKey || isSubKeyOf(line.name, key);
        } else if (line.kind == Line::kValue && inKey && equalsNoCase(line.name, name)) {
            found = decodeValue(line.raw);  // a later line of the same name wins
        }
    }
    if (!keyFound) return kRegKeyNotOpen;
    if (!found) return kRegValueUnreadable;
    if (!found->isString) return kRegNotString;
    // The terminator needs a byte too: a text of 7 characters requires outSize 8.
    if (!out || found->text.size() >= outSize) return kRegValueUnreadable;
    // An empty text may have a null data pointer, which must not be passed to memcpy even for zero
    // bytes.
    if (!found->text.empty()) std::memcpy(out, found->text.data(), found->text.size());
    out[found->text.size()] = '\0';
    return kRegOk;
}

int xreg_set_string(const char *keyPath, const char *valueName, const char *value) {
    if (!keyPath || !value) return kRegWriteFailed;
    const std::string_view key = keyPath;
    const std::string_view name = valueNameOf(valueName);
    const std::string_view text = value;
    if (!validKeyPath(key) || !validValueName(name) || text.find_first_of("\r\n") != std::string_view::npos)
        return kRegWriteFailed;

    const std::string path = registryFilePath();
    std::vector<std::string> lines = splitLines(readWholeFile(path).value_or(std::string()));
    const std::string entry = std::string(name) + "=" + encodeValue(text);

    // Replace the first line of that name in the key (dropping any later
    // ones), or add the value after the last meaningful line of the key's
    // first section.
    std::optional<size_t> insertAt;
    bool inKey = false;
    bool firstSectionClosed = false;
    bool replaced = false;
    // The index is not advanced after an erase, because the next line has moved into the same
    // place.
    for (size_t i = 0; i < lines.size();) {
        Line line = parseLine(lines[i]);
        if (line.kind == Line::kSection) {
            if (inKey) firstSectionClosed = true;
            inKey = equalsNoCase(line.name, key);
            if (inKey && !insertAt) insertAt = i + 1;
            ++i;
            continue;
        }
        if (inKey && line.kind == Line::kValue && equalsNoCase(line.name, name)) {
            // Later duplicates have to go, since a query takes the last one: with "a=1" and "a=2"
            // in the key, changing just the first to "a=3" would still read back as 2.
            if (replaced) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            lines[i] = entry;
            replaced = true;
        }
        // Blank lines and comments do not move the insertion point. For "[K]", "a=1", "", "[L]" it
        // goes from 1 to 2, so a new "b=2" lands right after "a=1" and before the blank line.
        if (inKey && !firstSectionClosed && line.kind != Line::kOther) insertAt = i + 1;
        ++i;
    }
    if (!replaced) {
        if (insertAt) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), entry);
        } else {
            // Sets a new section off with a blank line unless the file is empty or already ends in
            // one.
            if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
            std::string section;
            section.reserve(key.size() + 2);
            section.append(1, '[').append(key).append(1, ']');
            lines.push_back(std::move(section));
            lines.push_back(entry);
        }
    }
    std::string data;
    // Every line is written with a plain "\n", so a file that had "\r\n" endings is converted as a
    // whole.
    for (const std::string &l : lines) data += l + "\n";
    return writeWholeFile(path, data) ? kRegOk : kRegWriteFailed;
}

}  // namespace tevo::platform
