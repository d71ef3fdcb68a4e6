/*
 * Wraps the library's session and the lookups that commands make through it: the containers on the
 * token, their certificates, and facts read from a certificate. A Session must exist first, as its
 * handle goes into the enumeration and certificate calls; it finalizes the library when it goes.
 * listContainers joins the key and certificate lists by container name, pickContainer chooses from
 * the result, and chooseCertificate takes either that choice or a file. Failed library calls
 * become SafError, contradicting options UsageError.
 */
#include "session.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "result_text.h"
#include "store_home.h"

namespace saftool {
namespace {

namespace fs = std::filesystem;

std::string hexCode(uint32_t rv) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", rv);
    return text;
}

// Why SAF_Initialize refused the store's configuration.  The library reads
// {store}/TEVO/config/saftool.xml, else ./saftool.xml, each with its
// signature sig_saftool.xml beside it.
SafError initializeError(uint32_t rv) {
    // With no store folder set, the message names the one under /var/lib.
    const std::string home = storeFolder().empty() ? "/var/lib" : storeFolder();
    fs::path folder = fs::path(home) / "TEVO/config";
    std::error_code ec;
    // The error_code forms return false instead of throwing, so a failing check cannot hide the
    // error being explained. When neither place has the file, folder stays at the store and the
    // message points there.
    if (!fs::exists(folder / kConfigName, ec) && fs::exists(kConfigName, ec)) folder = fs::current_path(ec);
    const std::string config = (folder / kConfigName).string();
    const std::string sig = (folder / (std::string("sig_") + kConfigName)).string();
    if (rv == SAR_FileErr) {
        if (!fs::exists(config, ec)) {
            const std::string init = storeFromOption() ? "saftool init " + home : "saftool init";
            return SafError("SAF_Initialize", rv,
                            " (no store in " + home + ": make one with `" + init +
                                "`, or name another with saftool --home DIR)");
        }
        if (!fs::exists(sig, ec))
            return SafError("SAF_Initialize", rv,
                            " (the configuration's signature " + sig + " is missing: sign " + config +
                                " with saf-config-sign)");
        return SafError("SAF_Initialize", rv, " (" + config + " or " + sig + " cannot be read)");
    }
    // Codes of the library's own cryptography, not result codes, come from
    // the configuration's checks: -1 when it is signed but does not parse,
    // another one when its signature does not verify.
    if (rv == 0xFFFFFFFFu)
        return SafError::explained("SAF_Initialize", rv,
                                   "the configuration " + config + " is signed but is not a configuration");
    // Any code whose top byte is 0xFF matches, such as 0xFFFFFFFE. So would 0xFFFFFFFF, which is
    // why it is tested before this.
    if ((rv & 0xFF000000u) == 0xFF000000u)
        return SafError::explained("SAF_Initialize", rv,
                                   "the configuration's signature " + sig + " does not verify " + config +
                                       " (changed since it was signed, or signed with another key)");
    return SafError("SAF_Initialize", rv);
}

}  // namespace

// detail follows the table's text directly, so it brings its own leading space.
SafError::SafError(const std::string &call, uint32_t rv, const std::string &detail)
    : std::runtime_error(call + ": " + describeResult(rv) + detail), rv_(rv) {}

// For codes outside the result table: the given meaning stands in place of the table's text, which
// would only say that the code is unknown.
SafError SafError::explained(const std::string &call, uint32_t rv, const std::string &meaning) {
    return SafError(Whole{}, call + ": " + hexCode(rv) + ": " + meaning, rv);
}

Session::Session() {
    SGD_UINT32 rv = SAF_Initialize(&handle_, const_cast<char *>(kConfigName));
    if (rv != SAR_Ok) throw initializeError(rv);
}

Session::~Session() {
    if (handle_) SAF_Finalize(handle_);
}

// Containers come out in the order in which the key list first names them; index maps each name to
// its place in out.
std::vector<Container> listContainers(Session &s) {
    SGD_KEYCONTAINERINFO_ENUMLIST keys{};
    check(SAF_EnumKeyContainerInfo(s.handle(), &keys), "SAF_EnumKeyContainerInfo");
    std::vector<Container> out;
    std::map<std::string, size_t> index;
    for (uint32_t i = 0; i < keys.keyPairCount && i < SGD_MAX_COUNT; ++i) {
        std::string name(reinterpret_cast<const char *>(keys.containerName[i]), keys.containerNameLen[i]);
        // A name that comes up again adds nothing, so the Container keeps the key type of its
        // first entry.
        if (index.count(name)) continue;
        index[name] = out.size();
        out.push_back(Container{name, keys.keyType[i], {}, {}});
    }
    // Names and types were copied into out, so the list can go before the next call.
    SAF_EnumKeyContainerInfoFree(s.handle(), &keys);

    SGD_USR_CERT_ENUMLIST certs{};
    check(SAF_EnumCertificates(s.handle(), &certs), "SAF_EnumCertificates");
    for (uint32_t i = 0; i < certs.certCount && i < SGD_MAX_COUNT; ++i) {
        std::string name(reinterpret_cast<const char *>(certs.containerName[i]), certs.containerNameLen[i]);
        auto it = index.find(name);
        // A certificate whose container has no key pair in the first list is left out.
        if (it == index.end()) continue;
        // Copied, because the list that owns these bytes is freed below. Usage 2 fills signCert
        // and other values fill encCert; a later one of the same kind replaces the earlier.
        Bytes der(certs.certificate[i], certs.certificate[i] + certs.certificateLen[i]);
        (certs.keyUsage[i] == 2 ? out[it->second].signCert : out[it->second].encCert) = std::move(der);
    }
    SAF_EnumCertificatesFree(s.handle(), &certs);
    return out;
}

namespace {

// The device's own name: the caller-visible name before "_Append" or "_T".
std::string deviceName(const std::string &visible) {
    // "Token_Append1" gives "Token". When neither mark occurs, cut is npos and substr returns the
    // whole name.
    size_t cut = visible.find("_Append");
    if (cut == std::string::npos) cut = visible.find("_T");
    return visible.substr(0, cut);
}

}  // namespace

Container pickContainer(Session &s, const std::optional<std::string> &name, const std::optional<KeyAlg> &alg) {
    std::vector<Container> all = listContainers(s);
    if (all.empty()) throw std::runtime_error("no container on the token");
    if (name) {
        // The full name is tried on all containers before the device name on any, so an exact
        // match wins wherever it stands in the list. Within each pass the first hit counts. found
        // points into all, which must not change until the copy is returned.
        const Container *found = nullptr;
        for (const Container &c : all)
            if (!found && c.name == *name) found = &c;
        for (const Container &c : all)
            if (!found && deviceName(c.name) == *name) found = &c;
        if (!found) throw std::runtime_error("no container named " + *name + " (see saftool list)");
        if (alg && found->alg() != *alg)
            throw UsageError(std::string("--alg ") + algOptionName(*alg) + " and --container " + *name + " disagree: " +
                             found->name + " is an " + algName(found->alg()) + " container");
        return *found;
    }
    if (alg) {
        for (const Container &c : all)
            if (c.alg() == *alg) return c;
        throw std::runtime_error(std::string("no ") + algName(*alg) + " container on the token");
    }
    // With neither a name nor an algorithm, the first container listed is used.
    return all.front();
}

// Just these four spellings are taken; "Sm2" is a usage error.
KeyAlg parseAlg(const std::string &text) {
    if (text == "sm2" || text == "SM2") return KeyAlg::Sm2;
    if (text == "rsa" || text == "RSA") return KeyAlg::Rsa;
    throw UsageError("--alg is sm2 or rsa");
}

const char *algName(KeyAlg alg) { return alg == KeyAlg::Sm2 ? "SM2" : "RSA"; }

// The spelling that parseAlg accepts, for messages that quote the option.
const char *algOptionName(KeyAlg alg) { return alg == KeyAlg::Sm2 ? "sm2" : "rsa"; }

const char *keyTypeName(uint32_t keyType) {
    switch (keyType) {
    case 0: return "scan";
    case 1: return "SM2";
    case 2: return "RSA 1024";
    case 3: return "RSA 2048";
    case 4: return "RSA 3072";
    case 5: return "RSA 4096";
    default: return "unknown";
    }
}

Bytes loadCertificateFile(const std::string &path) {
    constexpr uint64_t kMaxCertificateFile = 1 << 20;
    Bytes data = readInput(path, false, kMaxCertificateFile,
                           "a certificate file holds at most " + std::to_string(kMaxCertificateFile) + " bytes");
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    std::string text(data.begin(), data.end());
    // The marker may stand anywhere, so text before the certificate is skipped, and of several
    // certificates the first is read.
    size_t begin = text.find(kBegin);
    if (begin == std::string::npos) return data;  // DER
    size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) throw std::runtime_error(path + ": unterminated PEM certificate");
    std::string b64;
    for (size_t i = begin + kBegin.size(); i < end; ++i)
        if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ' && text[i] != '\t') b64.push_back(text[i]);
    // Base64 decodes to about three quarters of its length, so this is ample. len goes in as the
    // room available and comes back as the bytes written.
    Bytes der(b64.size() + 4);
    SGD_UINT32 len = static_cast<SGD_UINT32>(der.size());
    check(SAF_Base64_Decode(reinterpret_cast<SGD_UCHAR *>(b64.data()), static_cast<SGD_UINT32>(b64.size()),
                            der.data(), &len),
          "SAF_Base64_Decode");
    der.resize(len);
    return der;
}

// Asks with 4096 bytes and, if that was too small, once more with the size the library reported.
Bytes certificateInfo(Session &s, const Bytes &cert, uint32_t infoType) {
    Bytes buf(4096);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SGD_UINT32 len = static_cast<SGD_UINT32>(buf.size());
        SGD_UINT32 rv = SAF_GetCertificateInfo(s.handle(), const_cast<SGD_UCHAR *>(cert.data()),
                                               static_cast<SGD_UINT32>(cert.size()), infoType, buf.data(), &len);
        // SAR_IndataErr also stands for invalid input, so the length decides: a reported 5000
        // grows the buffer to 5001, while 100 goes on to check and throws. If a refusal leaves len
        // untouched, it passes this test too, and the limit of two attempts ends the loop.
        if (rv == SAR_IndataErr && len + 1 > buf.size()) {
            buf.resize(len + 1);
            continue;
        }
        check(rv, "SAF_GetCertificateInfo");
        buf.resize(len);
        return buf;
    }
    throw SafError("SAF_GetCertificateInfo", SAR_IndataErr);
}

std::string certificateText(Session &s, const Bytes &cert, uint32_t infoType) {
    Bytes b = certificateInfo(s, cert, infoType);
    return std::string(b.begin(), b.end());
}

KeyAlg certificateAlg(Session &s, const Bytes &cert) {
    Bytes key = certificateInfo(s, cert, 8);
    // An uncompressed SM2 point is the byte 0x04 and two coordinates of 32 bytes, 65 in all. Any
    // other key is taken for RSA without a further look.
    return key.size() == 65 && key[0] == 0x04 ? KeyAlg::Sm2 : KeyAlg::Rsa;
}

// Walks the DER by hand. For 30 82 01 0A 02 82 01 01 00 ... the outer length is passed over, the
// modulus length reads 257, and dropping the zero byte leaves 256.
size_t rsaModulusLength(Session &s, const Bytes &cert) {
    // RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
    const Bytes key = certificateInfo(s, cert, 8);
    size_t at = 0;
    // Reads a DER length at `at` and moves past it. Below 0x80 the byte is the length; otherwise
    // its low bits count the digits, so 82 01 01 gives 257. Forms it does not take return 0, which
    // the modulus check below rejects.
    auto length = [&]() -> size_t {
        if (at >= key.size()) return 0;
        size_t n = key[at++];
        if (n < 0x80) return n;
        const size_t digits = n & 0x7F;
        if (digits == 0 || digits > 4) return 0;
        n = 0;
        for (size_t i = 0; i < digits && at < key.size(); ++i) n = n << 8 | key[at++];
        return n;
    };
    if (key.size() < 2 || key[at++] != 0x30) throw std::runtime_error("the certificate's RSA key cannot be read");
    // Called only to step over the sequence's length; the value is not needed.
    length();
    if (at >= key.size() || key[at++] != 0x02) throw std::runtime_error("the certificate's RSA key cannot be read");
    size_t n = length();
    while (n > 0 && at < key.size() && key[at] == 0) {  // the sign byte
        ++at;
        --n;
    }
    if (n == 0 || at + n > key.size()) throw std::runtime_error("the certificate's RSA key cannot be read");
    return n;
}

// A file and a container exclude each other. `signing` matters only for a container, which can
// hold one certificate for each use; a file's certificate is returned whichever use is asked for.
Bytes chooseCertificate(Session &s, const std::optional<std::string> &certFile,
                        const std::optional<std::string> &container, const std::optional<KeyAlg> &alg, bool signing) {
    if (certFile) {
        if (container) throw UsageError("--cert and --container together: give one");
        Bytes cert = loadCertificateFile(*certFile);
        // pickContainer makes this comparison for containers; for a file the algorithm has to be
        // read from the certificate's key.
        if (alg && certificateAlg(s, cert) != *alg)
            throw UsageError(std::string("--alg ") + algOptionName(*alg) + " and --cert " + *certFile +
                             " disagree: its key is " + algName(certificateAlg(s, cert)));
        return cert;
    }
    Container c = pickContainer(s, container, alg);
    Bytes cert = signing ? c.signCert : c.encCert;
    // listContainers leaves the field empty when the token lists no certificate for that use.
    if (cert.empty()) throw std::runtime_error("container " + c.name + " has no such certificate");
    return cert;
}

}  // namespace saftool
