// readConfigFile: the configuration XML into a SafConfig.
#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/log.h"
#include "platform/codepage.h"
#include "services/config/config_file.h"

#include <string>

namespace tevo::services {
namespace {

// Element texts are taken with every blank removed.
std::string withoutBlanks(const char *text) {
    std::string out;
    if (!text) return out;
    for (const char *p = text; *p; ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p))) out.push_back(*p);
    }
    return out;
}

std::string childText(const TiXmlElement *parent, const char *name) {
    const TiXmlElement *e = parent->FirstChildElement(name);
    return e ? withoutBlanks(e->GetText()) : std::string();
}

// A number in the given base; no digits or a negative number give 0, a
// number beyond 32 bits gives the largest 32-bit value.
uint32_t toNumber(const std::string &text, int base) {
    if (text.empty()) return 0;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, base);
    if (end == text.c_str() || v < 0) return 0;
    if (errno == ERANGE || v > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

uint32_t childNumber(const TiXmlElement *parent, const char *name) { return toNumber(childText(parent, name), 10); }

uint32_t attributeNumber(const TiXmlElement *e, const char *name, int base) {
    return toNumber(withoutBlanks(e->Attribute(name)), base);
}

bool fits(const char *what, const std::string &text, size_t limit) {
    if (text.size() <= limit) return true;
    TEVO_LOG_ERR("readConfigFile, %s too long, length = %zu, limit = %zu\n", what, text.size(), limit);
    return false;
}

std::string numbered(const char *prefix, uint32_t i) { return prefix + std::to_string(i); }

bool readDrivers(const TiXmlElement *root, SafConfig *cfg) {
    uint32_t n = childNumber(root, "deviceLibNum");
    // More than the record holds are not stored; the count stays above the
    // loader's limit so that the loader still reports too many drivers.
    if (n > kMaxConfiguredDrivers) n = kMaxConfiguredDrivers;
    cfg->deviceLibNum = n;
    for (uint32_t i = 0; i < n; ++i) {
        const std::string tag = numbered("deviceLib", i + 1);
        const TiXmlElement *e = root->FirstChildElement(tag.c_str());
        if (!e) continue;
        ConfiguredDriver &d = cfg->drivers[i];
        std::string name = withoutBlanks(e->GetText());
        if (!fits(tag.c_str(), name, kDriverNameSize - 1)) return false;
        name.copy(d.name, name.size());
        d.name[name.size()] = '\0';
        d.flag = attributeNumber(e, "flag", 16);
        d.caCode = attributeNumber(e, "ca", 10);
        d.manufacturerCode = attributeNumber(e, "mc", 10);
    }
    return true;
}

void readCertList(const TiXmlElement *root, const char *countTag, const char *itemPrefix, uint32_t *count,
                  std::array<std::string, kMaxTrustCerts> *list) {
    uint32_t n = childNumber(root, countTag);
    if (n > kMaxTrustCerts) n = kMaxTrustCerts;
    *count = n;
    for (uint32_t i = 0; i < n; ++i) (*list)[i] = childText(root, numbered(itemPrefix, i + 1).c_str());
}

// ts_url, ts_username, ts_password: settings that are dropped, not refused,
// when they do not fit.
bool optionalFits(const char *what, const std::string &text, size_t limit) {
    if (text.size() <= limit) return true;
    TEVO_LOG_WAR("readConfigFile, %s ignored, length = %zu must less than %zu\n", what, text.size(), limit + 1);
    return false;
}

void readTimestampSettings(const TiXmlElement *root, SafConfig *cfg) {
    cfg->tspTimeout = childNumber(root, "tsp_timeout");

    std::string url = childText(root, "ts_url");
    if (optionalFits("ts_url", url, kMaxTsUrlLen)) {
        std::u16string wide;
        if (platform::xencoding_utf8_to_utf16(url, &wide) == platform::kCodePageOk)
            cfg->tsUrl = std::move(wide);
        else
            TEVO_LOG_WAR("readConfigFile, ts_url is not UTF-8, ignored\n");
    }
    std::string user = childText(root, "ts_username");
    if (optionalFits("ts_username", user, kMaxTsCredentialLen)) cfg->tsUserName = std::move(user);
    std::string password = childText(root, "ts_password");
    if (optionalFits("ts_password", password, kMaxTsCredentialLen)) cfg->tsPassword = std::move(password);
}

}  // namespace

int32_t readConfigFile(const char *text, SafConfig *cfg) {
    if (!text || !cfg) return kConfigUnusable;
    // The XML parser steps over a UTF-8 sequence by the length its lead byte
    // announces, also across the terminating zero of a text that ends in a
    // lead byte, and reads on.  It parses a copy followed by as many zeros as
    // the longest sequence is long, so that it stops within them.
    std::string padded(text);
    padded.append(4, '\0');
    TiXmlDocument doc;
    doc.Parse(padded.c_str());
    if (doc.Error()) {
        TEVO_LOG_ERR("readConfigFile, parse error [%s] row = %d col = %d\n", doc.ErrorDesc(), doc.ErrorRow(),
                     doc.ErrorCol());
        return kConfigUnusable;
    }
    const TiXmlElement *root = doc.FirstChildElement("config");
    if (!root) {
        TEVO_LOG_ERR("readConfigFile, no config element\n");
        return kConfigUnusable;
    }
    if (!readDrivers(root, cfg)) return kConfigUnusable;
    readCertList(root, "rootCANum", "rootCA", &cfg->rootCANum, &cfg->rootCAs);
    readCertList(root, "CANum", "CA", &cfg->CANum, &cfg->CAs);

    std::string crl = childText(root, "crlFileName");
    if (!fits("crlFileName", crl, kMaxCrlFileNameLen)) return kConfigUnusable;
    cfg->crlFileName = std::move(crl);
    std::string endpoint = childText(root, "tsp_endpoint");
    if (!fits("tsp_endpoint", endpoint, kMaxTspEndpointLen)) return kConfigUnusable;
    cfg->tspEndpoint = std::move(endpoint);

    readTimestampSettings(root, cfg);
    return 0;
}

}  // namespace tevo::services
