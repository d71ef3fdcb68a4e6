/*
 * Works on the store's configuration as plain text, with no XML parser: it looks for exact tags
 * and cuts or inserts around them. A new setting is checked by checkGmTspEndpoint and
 * parseGmTspTimeout, turned into lines by gmTspElements and put in place of the old one by
 * withGmTspElements; configuredGmTspEndpoint reads the endpoint back. Escaping and unescaping must
 * stay a matching pair.
 */
#include "gm_tsp_config.h"

#include <cstdlib>
#include <stdexcept>

#include "options.h"

namespace saftool {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Quotes stay as they are, since the result goes between tags and not into an attribute.
std::string escapeXml(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

std::string unescapeXml(std::string text) {
    static const std::pair<const char *, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    // One pass that never rescans its own output: &amp;lt; gives &lt;, not <. Unknown entities are
    // copied character by character.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto &[entity, c] : kEntities) {
            if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                out.push_back(c);
                i += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

// Removes every element <name>...</name> (and <name/>) with the blanks
// before it on its line and the line feed after it.
std::string withoutElement(std::string text, const std::string &name) {
    // Each round erases one element, so duplicates go too. Only tags without attributes or inner
    // blanks match.
    for (;;) {
        size_t open = text.find("<" + name + ">"), end = std::string::npos;
        if (open != std::string::npos) {
            size_t close = text.find("</" + name + ">", open);
            if (close == std::string::npos) return text;
            end = close + name.size() + 3;
        } else {
            open = text.find("<" + name + "/>");
            if (open == std::string::npos) return text;
            end = open + name.size() + 3;
        }
        while (open > 0 && (text[open - 1] == ' ' || text[open - 1] == '\t')) --open;
        if (end < text.size() && text[end] == '\n') ++end;
        text.erase(open, end - open);
    }
}

}  // namespace

void checkGmTspEndpoint(const std::string &endpoint, const std::string &option) {
    if (endpoint.size() > kMaxGmTspEndpointLen)
        throw UsageError(option + " is " + std::to_string(endpoint.size()) + " characters: the library takes at most " +
                         std::to_string(kMaxGmTspEndpointLen));
    for (char c : endpoint)
        if (isBlank(c))
            throw UsageError(option + " is one URL: the library removes blanks from the configuration's texts");
    const bool http = endpoint.rfind("http://", 0) == 0 && endpoint.size() > 7;
    const bool https = endpoint.rfind("https://", 0) == 0 && endpoint.size() > 8;
    if (!http && !https) throw UsageError(option + ": \"" + endpoint + "\" is not an http:// or https:// URL");
}

unsigned parseGmTspTimeout(const std::string &text, const std::string &option) {
    char *end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    // strtoul would take a sign and wrap -1 to a huge number, so a leading sign is refused. A
    // number too large comes back as ULONG_MAX and fails the 3600 limit; 12s fails because end
    // stops at the s. 0 is refused because gmTspElements reads it as no timeout.
    if (text.empty() || *end != '\0' || text[0] == '-' || text[0] == '+' || n == 0 || n > 3600)
        throw UsageError(option + " is a number of seconds, 1 to 3600");
    return static_cast<unsigned>(n);
}

std::string gmTspElements(const std::optional<std::string> &endpoint, unsigned timeout) {
    std::string out;
    if (endpoint) out += "  <tsp_endpoint>" + escapeXml(*endpoint) + "</tsp_endpoint>\n";
    if (timeout) out += "  <tsp_timeout>" + std::to_string(timeout) + "</tsp_timeout>\n";
    return out;
}

std::string withGmTspElements(const std::string &config, const std::string &elements) {
    // Old elements go first, so that repeated calls replace them instead of adding more; an empty
    // elements text just clears both settings.
    std::string text = withoutElement(withoutElement(config, "tsp_endpoint"), "tsp_timeout");
    const size_t close = text.rfind("</config>");
    if (close == std::string::npos) throw std::runtime_error("the configuration has no </config>");
    text.insert(close, elements);
    return text;
}

std::optional<std::string> configuredGmTspEndpoint(const std::string &config) {
    const size_t open = config.find("<tsp_endpoint>");
    if (open == std::string::npos) return std::nullopt;
    const size_t from = open + 14, close = config.find("</tsp_endpoint>", from);
    if (close == std::string::npos) return std::nullopt;
    std::string text = unescapeXml(config.substr(from, close - from));
    // Stays true for an empty text, so an empty or blank element counts as no endpoint.
    bool blank = true;
    for (char c : text) blank = blank && isBlank(c);
    if (blank) return std::nullopt;
    return text;
}

}  // namespace saftool
