#include "session.h"

#include <map>

#include "result_text.h"

namespace saftool {

SafError::SafError(const std::string &call, uint32_t rv, const std::string &detail)
    : std::runtime_error(call + ": " + describeResult(rv) + detail), rv_(rv) {}

Session::Session() {
    SGD_UINT32 rv = SAF_Initialize(&handle_, const_cast<char *>(kConfigName));
    if (rv == SAR_FileErr)
        throw SafError("SAF_Initialize", rv,
                       " (no configuration " + std::string(kConfigName) +
                           " here: make a store with saftool init DIR and use saftool --home DIR)");
    check(rv, "SAF_Initialize");
}

Session::~Session() {
    if (handle_) SAF_Finalize(handle_);
}

std::vector<Container> listContainers(Session &s) {
    SGD_KEYCONTAINERINFO_ENUMLIST keys{};
    check(SAF_EnumKeyContainerInfo(s.handle(), &keys), "SAF_EnumKeyContainerInfo");
    std::vector<Container> out;
    std::map<std::string, size_t> index;
    for (uint32_t i = 0; i < keys.keyPairCount && i < SGD_MAX_COUNT; ++i) {
        std::string name(reinterpret_cast<const char *>(keys.containerName[i]), keys.containerNameLen[i]);
        if (index.count(name)) continue;
        index[name] = out.size();
        out.push_back(Container{name, keys.keyType[i], {}, {}});
    }
    SAF_EnumKeyContainerInfoFree(s.handle(), &keys);

    SGD_USR_CERT_ENUMLIST certs{};
    check(SAF_EnumCertificates(s.handle(), &certs), "SAF_EnumCertificates");
    for (uint32_t i = 0; i < certs.certCount && i < SGD_MAX_COUNT; ++i) {
        std::string name(reinterpret_cast<const char *>(certs.containerName[i]), certs.containerNameLen[i]);
        auto it = index.find(name);
        if (it == index.end()) continue;
        Bytes der(certs.certificate[i], certs.certificate[i] + certs.certificateLen[i]);
        (certs.keyUsage[i] == 2 ? out[it->second].signCert : out[it->second].encCert) = std::move(der);
    }
    SAF_EnumCertificatesFree(s.handle(), &certs);
    return out;
}

namespace {

// The device's own name: the caller-visible name before "_Append" or "_T".
std::string deviceName(const std::string &visible) {
    size_t cut = visible.find("_Append");
    if (cut == std::string::npos) cut = visible.find("_T");
    return visible.substr(0, cut);
}

}  // namespace

Container pickContainer(Session &s, const std::optional<std::string> &name, const std::optional<KeyAlg> &alg) {
    std::vector<Container> all = listContainers(s);
    if (all.empty()) throw std::runtime_error("no container on the token");
    if (name) {
        for (const Container &c : all)
            if (c.name == *name) return c;
        for (const Container &c : all)
            if (deviceName(c.name) == *name) return c;
        throw std::runtime_error("no container named " + *name + " (see saftool list)");
    }
    if (alg) {
        for (const Container &c : all)
            if (c.alg() == *alg) return c;
        throw std::runtime_error(std::string("no ") + algName(*alg) + " container on the token");
    }
    return all.front();
}

KeyAlg parseAlg(const std::string &text) {
    if (text == "sm2" || text == "SM2") return KeyAlg::Sm2;
    if (text == "rsa" || text == "RSA") return KeyAlg::Rsa;
    throw UsageError("--alg is sm2 or rsa");
}

const char *algName(KeyAlg alg) { return alg == KeyAlg::Sm2 ? "SM2" : "RSA"; }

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
    Bytes data = readInput(path);
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    std::string text(data.begin(), data.end());
    size_t begin = text.find(kBegin);
    if (begin == std::string::npos) return data;  // DER
    size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) throw std::runtime_error(path + ": unterminated PEM certificate");
    std::string b64;
    for (size_t i = begin + kBegin.size(); i < end; ++i)
        if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ' && text[i] != '\t') b64.push_back(text[i]);
    Bytes der(b64.size() + 4);
    SGD_UINT32 len = static_cast<SGD_UINT32>(der.size());
    check(SAF_Base64_Decode(reinterpret_cast<SGD_UCHAR *>(b64.data()), static_cast<SGD_UINT32>(b64.size()),
                            der.data(), &len),
          "SAF_Base64_Decode");
    der.resize(len);
    return der;
}

Bytes certificateInfo(Session &s, const Bytes &cert, uint32_t infoType) {
    Bytes buf(4096);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SGD_UINT32 len = static_cast<SGD_UINT32>(buf.size());
        SGD_UINT32 rv = SAF_GetCertificateInfo(s.handle(), const_cast<SGD_UCHAR *>(cert.data()),
                                               static_cast<SGD_UINT32>(cert.size()), infoType, buf.data(), &len);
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
    return key.size() == 65 && key[0] == 0x04 ? KeyAlg::Sm2 : KeyAlg::Rsa;
}

Bytes chooseCertificate(Session &s, const std::optional<std::string> &certFile,
                        const std::optional<std::string> &container, const std::optional<KeyAlg> &alg, bool signing) {
    if (certFile) return loadCertificateFile(*certFile);
    Container c = pickContainer(s, container, alg);
    Bytes cert = signing ? c.signCert : c.encCert;
    if (cert.empty()) throw std::runtime_error("container " + c.name + " has no such certificate");
    return cert;
}

}  // namespace saftool
