// loadSignedConfig: find, read and verify the configuration and its
// signature, then parse it.
#include "services/config/config_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "base/log.h"
#include "engine/base64/base64.h"
#include "engine/digest/digest.h"
#include "engine/rsa/rsa.h"
#include "saf.h"
#include "services/config/signing_cert.h"

namespace tevo::services {
namespace {

// Longest configuration file read (the longest data the library takes).
constexpr uintmax_t kMaxConfigFileLen = 0x70000000u;

// The unique_ptr calls this deleter only for a non-null pointer, so a failed fopen held in a
// FilePtr never reaches fclose.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading; directories and the like do not open.
FilePtr openRegular(const std::string &path) {
    std::error_code ec;
    // The error_code overload reports a missing or unreachable path as false instead of throwing,
    // so the caller can go on to its next candidate.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
    return FilePtr(std::fopen(path.c_str(), "rb"));
}

// The signature lives beside the configuration: "sig_" goes before the
// file name's last component.
std::string signatureName(const std::string &name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return "sig_" + name;
    // The cut at slash + 1 keeps the separator with the folder part: "conf/app.xml" becomes
    // "conf/sig_app.xml", while a bare "app.xml" takes the branch above and becomes "sig_app.xml".
    return name.substr(0, slash + 1) + "sig_" + name.substr(slash + 1);
}

// Two spellings of one file in the order they are tried: the configuration folder joined to the
// name, then the name as the caller gave it.
struct Candidates {
    std::string inFolder;
    std::string byName;
};

// Opens the first candidate that opens; `inFolder` tells which one did.
FilePtr openFirst(const Candidates &c, bool *inFolder) {
    if (FilePtr f = openRegular(c.inFolder)) {
        *inFolder = true;
        return f;
    }
    *inFolder = false;
    return openRegular(c.byName);
}

uint32_t readSignature(const Candidates &paths, std::vector<uint8_t> *sig) {
    bool inFolder = false;
    FilePtr f = openFirst(paths, &inFolder);
    if (!f) {
        TEVO_LOG_ERR("S_SAF_Initialize, open cfgFile's signature error [%s][%s]\n", paths.inFolder.c_str(),
                     paths.byName.c_str());
        return SAR_FileErr;
    }
    // The buffer starts at the longest accepted length and is trimmed to the bytes read below.
    // Bytes of the file beyond kMaxSignatureLen are not read.
    sig->resize(kMaxSignatureLen);
    size_t n = std::fread(sig->data(), 1, sig->size(), f.get());
    // A short count is the normal case here, since most signatures are shorter than the buffer.
    // Only ferror tells a read failure from the end of the file.
    if (std::ferror(f.get())) {
        TEVO_LOG_ERR("S_SAF_Initialize, read cfgFile's signature error\n");
        return SAR_FileErr;
    }
    sig->resize(n);
    return SAR_Ok;
}

// The configuration's bytes, followed by a terminating zero that `len`
// does not count.
struct ConfigText {
    std::unique_ptr<char[]> data;
    uint32_t len = 0;
    bool inFolder = false;
};

uint32_t readConfig(const Candidates &paths, ConfigText *text) {
    FilePtr f = openFirst(paths, &text->inFolder);
    if (!f) {
        TEVO_LOG_ERR("S_SAF_Initialize, open cfgFile error [%s] [%s]\n", paths.inFolder.c_str(),
                     paths.byName.c_str());
        return SAR_FileErr;
    }
    std::error_code ec;
    // The size must come from the path that openFirst actually opened, so inFolder picks the same
    // candidate again. A failed query is turned into size 0 below and refused with the empty file.
    uintmax_t fileLen = std::filesystem::file_size(text->inFolder ? paths.inFolder : paths.byName, ec);
    if (ec) fileLen = 0;
    if (fileLen == 0) {
        TEVO_LOG_ERR("S_SAF_Initialize, cfgFile is empty\n");
        return SAR_FileErr;
    }
    if (fileLen > kMaxConfigFileLen) {
        TEVO_LOG_ERR("S_SAF_Initialize, cfgFile is too large, fileLen = %ju\n", fileLen);
        return SAR_FileErr;
    }
    // One byte more for the terminating zero. The limit checked above keeps this sum and the later
    // cast of the length to uint32_t from overflowing.
    const size_t need = static_cast<size_t>(fileLen) + 1;
    // The nothrow form gives null instead of throwing, so this failure is logged with its size
    // here and does not reach the bad_alloc handler in loadSignedConfig.
    text->data.reset(new (std::nothrow) char[need]);
    if (!text->data) {
        TEVO_LOG_ERR("S_SAF_Initialize, S_SAF_Malloc error, need length = %d\n", static_cast<int>(need));
        return SAR_MemoryErr;
    }
    size_t n = std::fread(text->data.get(), 1, static_cast<size_t>(fileLen), f.get());
    // The buffer was sized from the earlier query, so a file that has shrunk since then gives a
    // short count and is refused rather than used in part.
    if (n != fileLen) {
        TEVO_LOG_ERR("S_SAF_Initialize, read config error configDataLen = %d fileLen = %d\n", static_cast<int>(n),
                     static_cast<int>(fileLen));
        return SAR_FileErr;
    }
    // readConfigFile takes a zero-terminated text, while the signature covers the file's bytes
    // alone, so the zero is stored but left out of len.
    text->data[n] = '\0';
    text->len = static_cast<uint32_t>(n);
    return SAR_Ok;
}

// The built-in signer certificate in DER.
uint32_t signerCertificate(std::vector<uint8_t> *der) {
    // sizeof counts the literal's terminating zero, which is not part of the Base64 text.
    const uint32_t b64Len = sizeof(kSignCertB64) - 1;
    der->resize(TEVO_Openssl_Base64DecodeBound(b64Len));
    uint32_t derLen = 0;
    EngineResult rv = TEVO_Openssl_Base64Decode(reinterpret_cast<const uint8_t *>(kSignCertB64), b64Len, der->data(),
                                                der->size(), &derLen);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Initialize, TEVO_Openssl_Base64Decode SIGN_CERT_B64 rv = %d\n", rv);
        return SAR_FileErr;
    }
    // The block decoder counts the padding as data bytes.
    uint32_t pad = 0;
    // Counts at most two trailing '=' signs, to be taken off the decoded length. For "AA==" the
    // decoder reports 3 bytes, pad is 2, and 1 byte remains.
    for (uint32_t i = b64Len; i > 0 && kSignCertB64[i - 1] == '=' && pad < 2; --i) ++pad;
    der->resize(derLen >= pad ? derLen - pad : 0);
    return SAR_Ok;
}

// Runs the steps in a fixed order: signature, configuration, certificate, verification, parsing.
// Each step returns its own error code at once, and the caller's objects are written only after
// the last one has succeeded.
uint32_t load(const std::string &name, SafConfig *cfg, std::string *crlFilePath) {
    const std::string folder = log::configFolder();
    const std::string sigName = signatureName(name);

    std::vector<uint8_t> sig;
    // The folder and the name are joined as they stand, with no separator added. The signature and
    // the configuration are looked up separately, so one may come from the folder and the other by
    // its name.
    if (uint32_t rv = readSignature({folder + sigName, sigName}, &sig)) return rv;

    ConfigText text;
    if (uint32_t rv = readConfig({folder + name, name}, &text)) return rv;

    std::vector<uint8_t> cert;
    if (uint32_t rv = signerCertificate(&cert)) return rv;

    EngineResult vr = TEVO_Openssl_VerifySign(engine::kDigestSha1, cert.data(), static_cast<uint32_t>(cert.size()),
                                              reinterpret_cast<const uint8_t *>(text.data.get()), text.len,
                                              sig.data(), static_cast<uint32_t>(sig.size()));
    if (vr != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Initialize, TEVO_Openssl_RSAVerifySignByCert for configData rv = %d\n", vr);
        return static_cast<uint32_t>(vr);
    }

    // Parsing goes into a fresh local because readConfigFile expects a default record and may
    // leave it partly filled on failure. The caller's cfg is replaced only by a complete one.
    SafConfig parsed;
    int32_t pr = readConfigFile(text.data.get(), &parsed);
    if (pr != 0) {
        TEVO_LOG_ERR("S_SAF_Initialize, readConfigFile rv = 0x%08X\n", static_cast<uint32_t>(pr));
        return static_cast<uint32_t>(pr);
    }

    std::string crl;
    // The CRL follows the place where the configuration was opened, not where its signature was
    // found. An empty name stays empty instead of turning into the bare folder path.
    if (!parsed.crlFileName.empty()) crl = text.inFolder ? folder + parsed.crlFileName : parsed.crlFileName;
    *cfg = std::move(parsed);
    *crlFilePath = std::move(crl);
    return SAR_Ok;
}

}  // namespace

uint32_t loadSignedConfig(const uint8_t *cfgName, uint32_t nameLen, SafConfig *cfg, std::string *crlFilePath) {
    if (!cfgName || !cfg || !crlFilePath) return SAR_IndataErr;
    if (nameLen > kMaxConfigNameLen) {
        TEVO_LOG_ERR("S_SAF_Initialize, pucCfgFilePath length error, length = %u\n", nameLen);
        return SAR_IndataErr;
    }
    std::string name(reinterpret_cast<const char *>(cfgName), nameLen);
    // A zero byte inside the given length ends the name: "app.xml\0zz" with nameLen 10 becomes
    // "app.xml". The length check above applies to nameLen before this cut.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    // The strings and vectors used by load report exhausted memory by throwing. It is turned into
    // a result code here, as callers expect a status.
    try {
        return load(name, cfg, crlFilePath);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_Initialize, out of memory reading the configuration\n");
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services
