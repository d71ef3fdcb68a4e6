// The library session of one saftool command, the containers it reaches,
// and certificates read from files or from the token.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_io.h"
#include "options.h"
#include "saf.h"

namespace saftool {

// The configuration file that `saftool init` writes and every command reads
// (from $TEVO_COMMON_APPDATA/TEVO/config/).
inline constexpr const char *kConfigName = "saftool.xml";
// The SM2 signer ID of signatures and of the SM3 digest with Z.
inline constexpr const char *kDefaultSignerId = "1234567812345678";

// A failed library call: "SAF_Login: 0x02000403: PIN wrong or device not
// logged in" and `detail`.
class SafError : public std::runtime_error {
public:
    SafError(const std::string &call, uint32_t rv, const std::string &detail = "");
    // The code with what saftool knows it means here, in place of its
    // general meaning: "SAF_Login: 0x02000403: <meaning>".
    static SafError explained(const std::string &call, uint32_t rv, const std::string &meaning);
    uint32_t rv() const { return rv_; }

private:
    struct Whole {};
    SafError(Whole, const std::string &message, uint32_t rv) : std::runtime_error(message), rv_(rv) {}
    uint32_t rv_;
};

inline void check(uint32_t rv, const char *call) {
    if (rv != SAR_Ok) throw SafError(call, rv);
}

// The library's application handle over the store's configuration.  A
// store that is missing, or whose configuration's signature does not verify,
// is explained with the files concerned.
class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    SGD_HANDLE handle() const { return handle_; }

private:
    SGD_HANDLE handle_ = nullptr;
};

enum class KeyAlg { Sm2, Rsa };

struct Container {
    std::string name;  // the caller-visible name
    uint32_t keyType = 0;  // 1 SM2, 2 ... 5 RSA
    Bytes signCert, encCert;
    KeyAlg alg() const { return keyType == 1 ? KeyAlg::Sm2 : KeyAlg::Rsa; }
};

std::vector<Container> listContainers(Session &s);
// The container named `name` (its caller-visible name or the device's own
// name), else the first one of algorithm `alg`, else the first one.  A name
// and an algorithm that disagree are a UsageError.
Container pickContainer(Session &s, const std::optional<std::string> &name, const std::optional<KeyAlg> &alg);

// "sm2" or "rsa"; anything else throws UsageError.
KeyAlg parseAlg(const std::string &text);
const char *algName(KeyAlg alg);        // "SM2", "RSA"
const char *algOptionName(KeyAlg alg);  // "sm2", "rsa", as --alg takes them
const char *keyTypeName(uint32_t keyType);

// A certificate file in DER or PEM (decoded with the library's Base64).
Bytes loadCertificateFile(const std::string &path);
// A certificate field (SAF_GetCertificateInfo), without the terminator.
Bytes certificateInfo(Session &s, const Bytes &cert, uint32_t infoType);
std::string certificateText(Session &s, const Bytes &cert, uint32_t infoType);
// SM2 when the certificate's public key is 04 || x || y.
KeyAlg certificateAlg(Session &s, const Bytes &cert);
// The length in bytes of the modulus of an RSA certificate's key.
size_t rsaModulusLength(Session &s, const Bytes &cert);

// The certificate of --cert FILE, else of the container chosen by
// --container / --alg (its signing or encryption certificate).  --cert with
// --container, or with an --alg the certificate's key is not, is a
// UsageError.
Bytes chooseCertificate(Session &s, const std::optional<std::string> &certFile,
                        const std::optional<std::string> &container, const std::optional<KeyAlg> &alg, bool signing);

}  // namespace saftool
