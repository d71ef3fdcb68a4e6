// sc_parse_multi_user_config: the multi-user configuration read with pugixml.
#include "services/key_pairs/multi_user_config.h"

#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "saf.h"

namespace tevo::services::key_pairs {

namespace {

// The largest value that fits a 16-bit file identifier; 0x10000 is refused.
constexpr uint32_t kMaxFileId = 0xFFFF;

// Returns a view into `s` and copies nothing, so the result is valid only while the parsed
// document and its buffer exist.
std::string_view trimmed(const char *s) {
    std::string_view v(s);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    return v;
}

// Decimal, or hexadecimal after "0x"/"0X"; false past 32 bits.
bool parseNumber(std::string_view v, uint32_t *out) {
    unsigned base = 10;
    // Needs at least one character after the prefix: a lone "0x" stays decimal and fails at the x.
    // A leading zero does not mean octal, so "010" is ten.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return false;
    // 64 bits wide so that the range test after each digit sees the true value: "4294967295"
    // passes, while "4294967296" is refused at its last digit instead of wrapping to 0.
    uint64_t value = 0;
    for (char c : v) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = value * base + d;
        if (value > UINT32_MAX) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Names the Function element that failed by its position (the text itself
// holds PINs and is never logged).
std::string where(unsigned index) { return "Function[" + std::to_string(index) + "]"; }

}  // namespace

// Collects the users in a local list and hands it over only at the end, so the caller's list is
// empty after any failure and never holds part of a configuration.
uint32_t sc_parse_multi_user_config(const uint8_t *text, uint32_t len, std::vector<MultiUser> *users) {
    users->clear();
    if (!text || !len) return SAR_IndataErr;
    // Parsed in place in a copy of our own, wiped when it goes: the tree
    // points into it, so no other copy of the PINs is made.
    base::SecretText buf(text, len, 1);
    // Declared after `buf` so that it is destroyed first, as its nodes point into that buffer.
    // Naming UTF-8 explicitly spares pugixml an encoding conversion, which would need a second
    // buffer.
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded =
        doc.load_buffer_inplace(buf.c_str(), len, pugi::parse_default, pugi::encoding_utf8);
    if (!loaded) {
        TEVO_LOG_ERR("sc_parse_multi_user_config->pugi::xml_document::load_string status = %d\n",
                     static_cast<int>(loaded.status));
        return SAR_IndataErr;
    }
    // Searches the whole tree and takes the first match, so the element need not be the root.
    const pugi::xml_node functions =
        doc.find_node([](const pugi::xml_node &n) { return std::strcmp(n.name(), "Functions") == 0; });
    if (!functions) {
        TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions not exist\n");
        return SAR_IndataErr;
    }
    std::vector<MultiUser> found;
    unsigned index = 0;
    for (const pugi::xml_node fn : functions.children("Function")) {
        // Counts from 1 and includes elements that are skipped later, so a logged position matches
        // the document.
        ++index;
        const pugi::xml_node type = fn.child("type"), size = fn.child("size"), pin = fn.child("pin");
        if (!type) {
            TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions->Function->type not exist\n%s\n",
                         where(index).c_str());
            return SAR_IndataErr;
        }
        if (!size) {
            TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions->Function->size not exist\n%s\n",
                         where(index).c_str());
            return SAR_IndataErr;
        }
        if (!pin) {
            TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions->Function->pin not exist\n%s\n",
                         where(index).c_str());
            return SAR_IndataErr;
        }
        MultiUser u;
        // This and the size check run before the name is looked at, so a malformed entry under
        // another name still rejects the whole configuration.
        if (!parseNumber(trimmed(type.text().get()), &u.fileId) || u.fileId > kMaxFileId) {
            TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions->Function->type not a file id\n%s\n",
                         where(index).c_str());
            return SAR_IndataErr;
        }
        if (!parseNumber(trimmed(size.text().get()), &u.size) || u.size == 0) {
            TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions->Function->size not a file size\n%s\n",
                         where(index).c_str());
            return SAR_IndataErr;
        }
        // The match is exact, and a missing attribute reads as an empty string, so such an entry
        // is skipped without an error.
        if (std::strcmp(fn.attribute("name").value(), "SKF") != 0) continue;
        const char *pinText = pin.text().get();
        // Unlike the numbers, the PIN is not trimmed, because blanks around it may belong to it.
        // Held through a pointer, the secret stays in place when the list grows or moves.
        u.pin = std::make_unique<base::SecretText>(pinText, std::strlen(pinText));
        found.push_back(std::move(u));
    }
    // Success therefore means at least one user.
    if (found.empty()) {
        TEVO_LOG_ERR("sc_parse_multi_user_config:Node Functions->Function name=SKF not exist\n");
        return SAR_IndataErr;
    }
    *users = std::move(found);
    return SAR_Ok;
}

}  // namespace tevo::services::key_pairs
