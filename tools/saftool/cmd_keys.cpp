// login, logout, sign, verify, encrypt, decrypt.
#include <cstdio>

#include "byte_io.h"
#include "commands.h"
#include "pin_input.h"
#include "session.h"

namespace saftool {
namespace {

constexpr SGD_UINT32 kUserPin = 1;
constexpr SGD_UINT32 kEncryptionKey = 1;
constexpr SGD_UINT32 kHashSm3 = 1, kHashSha1 = 2, kHashSha256 = 4;

SGD_UCHAR *bytesOf(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

std::optional<KeyAlg> algOption(const Options &o) {
    if (auto a = o.get("alg")) return parseAlg(*a);
    return std::nullopt;
}

// Logs in to the container's device with the user PIN for the length of
// one operation.
class Login {
public:
    Login(Session &s, const Container &c, const Options &o) : s_(s) {
        Pin pin = readPin(o.get("pin"), "SAFTOOL_PIN", "user PIN");
        SGD_UINT32 remaining = 0;
        SGD_UINT32 rv = SAF_Login(s.handle(), kUserPin, bytesOf(c.name), len32(c.name.size()), bytesOf(pin.text()),
                                  len32(pin.text().size()), &remaining);
        if (rv != SAR_Ok)
            throw SafError("SAF_Login", rv, " (" + std::to_string(remaining) + " tries left)");
        remaining_ = remaining;
    }
    ~Login() { SAF_Logout(s_.handle(), kUserPin); }
    Login(const Login &) = delete;
    Login &operator=(const Login &) = delete;
    uint32_t remaining() const { return remaining_; }

private:
    Session &s_;
    uint32_t remaining_ = 0;
};

uint32_t rsaHashId(const Options &o) {
    const std::string h = o.get("hash", "sha256");
    if (h == "sha256") return kHashSha256;
    if (h == "sha1") return kHashSha1;
    throw UsageError("--hash is sha256 or sha1");
}

Bytes sm2Digest(Session &s, const Bytes &cert, const Bytes &data, const std::string &id) {
    Bytes publicKey = certificateInfo(s, cert, 8);
    Bytes digest(32);
    SGD_UINT32 len = len32(digest.size());
    check(SAF_Hash(kHashSm3, const_cast<uint8_t *>(data.data()), len32(data.size()), publicKey.data(),
                   len32(publicKey.size()), bytesOf(id), len32(id.size()), digest.data(), &len),
          "SAF_Hash");
    digest.resize(len);
    return digest;
}

int runLogin(const Options &o) {
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    Login login(s, c, o);
    std::printf("PIN accepted for %s (%u tries left)\n", c.name.c_str(), login.remaining());
    return 0;
}

int runLogout(const Options &) {
    Session s;
    check(SAF_Logout(s.handle(), kUserPin), "SAF_Logout");
    std::printf("logged out\n");
    return 0;
}

int runSign(const Options &o) {
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    Bytes data = readInput(o.get("in"));
    Bytes sig(1024);
    SGD_UINT32 len = len32(sig.size());
    if (c.alg() == KeyAlg::Sm2) {
        if (o.has("hash")) throw UsageError("--hash is for RSA containers (SM2 signs the SM3 digest with Z)");
        Bytes digest = sm2Digest(s, c.signCert, data, o.get("id", kDefaultSignerId));
        Login login(s, c, o);
        check(SAF_EccSign(s.handle(), bytesOf(c.name), len32(c.name.size()), SGD_SM2_1, digest.data(),
                          len32(digest.size()), sig.data(), &len),
              "SAF_EccSign");
    } else {
        const uint32_t hash = rsaHashId(o);
        Login login(s, c, o);
        check(SAF_RsaSign(s.handle(), bytesOf(c.name), len32(c.name.size()), hash, data.data(), len32(data.size()),
                          sig.data(), &len),
              "SAF_RsaSign");
    }
    sig.resize(len);
    writeOutput(o.get("out"), sig, parseFormat(o.get("format", "bin")));
    return 0;
}

int runVerify(const Options &o) {
    if (!o.has("sig")) throw UsageError("--sig FILE is required");
    Session s;
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), true);
    Bytes data = readInput(o.get("in"));
    Bytes sig = readInput(o.get("sig"), o.flag("hex-sig"));
    if (certificateAlg(s, cert) == KeyAlg::Sm2) {
        Bytes digest = sm2Digest(s, cert, data, o.get("id", kDefaultSignerId));
        check(SAF_EccVerifySignByCert(SGD_SM2_1, cert.data(), len32(cert.size()), digest.data(), len32(digest.size()),
                                      sig.data(), len32(sig.size())),
              "SAF_EccVerifySignByCert");
    } else {
        check(SAF_VerifySignByCert(rsaHashId(o), cert.data(), len32(cert.size()), data.data(), len32(data.size()),
                                   sig.data(), len32(sig.size())),
              "SAF_VerifySignByCert");
    }
    std::printf("signature verified\n");
    return 0;
}

int runEncrypt(const Options &o) {
    Session s;
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), false);
    Bytes data = readInput(o.get("in"));
    SGD_UINT32 len = 0;
    Bytes out;
    if (certificateAlg(s, cert) == KeyAlg::Sm2) {
        check(SAF_EccPublicKeyEncByCert(cert.data(), len32(cert.size()), SGD_SM2_3, data.data(), len32(data.size()),
                                        nullptr, &len),
              "SAF_EccPublicKeyEncByCert");
        out.resize(len);
        check(SAF_EccPublicKeyEncByCert(cert.data(), len32(cert.size()), SGD_SM2_3, data.data(), len32(data.size()),
                                        out.data(), &len),
              "SAF_EccPublicKeyEncByCert");
    } else {
        check(SAF_RsaPublicKeyEncByCert(cert.data(), len32(cert.size()), data.data(), len32(data.size()), nullptr,
                                        &len),
              "SAF_RsaPublicKeyEncByCert");
        out.resize(len);
        check(SAF_RsaPublicKeyEncByCert(cert.data(), len32(cert.size()), data.data(), len32(data.size()), out.data(),
                                        &len),
              "SAF_RsaPublicKeyEncByCert");
    }
    out.resize(len);
    writeOutput(o.get("out"), out, parseFormat(o.get("format", "bin")));
    return 0;
}

int runDecrypt(const Options &o) {
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    Bytes cipher = readInput(o.get("in"), o.flag("hex-in"));
    SGD_UINT32 len = 0;
    check(SAF_Ext_AsymmDecryptData(s.handle(), bytesOf(c.name), len32(c.name.size()), kEncryptionKey, cipher.data(),
                                   len32(cipher.size()), nullptr, &len),
          "SAF_Ext_AsymmDecryptData");
    Bytes out(len);
    {
        Login login(s, c, o);
        check(SAF_Ext_AsymmDecryptData(s.handle(), bytesOf(c.name), len32(c.name.size()), kEncryptionKey,
                                       cipher.data(), len32(cipher.size()), out.data(), &len),
              "SAF_Ext_AsymmDecryptData");
    }
    out.resize(len);
    writeOutput(o.get("out"), out, parseFormat(o.get("format", "bin")));
    return 0;
}

#define SAFTOOL_PIN_HELP                                                              \
    "  --pin PIN         the user PIN (else $SAFTOOL_PIN, else asked on the terminal\n" \
    "                    without echo)\n"
#define SAFTOOL_CONTAINER_HELP                                                          \
    "  --container NAME  the container (its name in saftool list, or its name on the\n" \
    "                    device); --alg sm2|rsa picks the first one of that kind\n"

}  // namespace

const std::vector<Command> &keyCommands() {
    static const std::vector<Command> cmds = {
        {"login", "check the user PIN of a container's device",
         "saftool login [--container NAME | --alg sm2|rsa] [--pin PIN]\n" SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP
         "  Reports the tries left.  A login lasts as long as the process that made\n"
         "  it: sign and decrypt log in by themselves and log out when done.",
         {"container", "alg", "pin"}, {}, runLogin},
        {"logout", "clear the login state of every connected device",
         "saftool logout\n"
         "  Clears the login state this process holds on every device.",
         {}, {}, runLogout},
        {"sign", "sign data with a container's signing key",
         "saftool sign [--container NAME | --alg sm2|rsa] [--in FILE] [--out FILE]\n"
         "             [--format bin|hex] [--hash sha256|sha1] [--id ID] [--pin PIN]\n" SAFTOOL_CONTAINER_HELP
         "  --in FILE         the data (default: standard input)\n"
         "  --out FILE        the signature (default: standard output), binary by\n"
         "                    default: SM2 as DER SEQUENCE { r, s } over SM3(Z || data)\n"
         "                    with signer ID --id (default 1234567812345678); RSA as\n"
         "                    PKCS#1 v1.5 over --hash (default sha256)\n" SAFTOOL_PIN_HELP,
         {"container", "alg", "in", "out", "format", "hash", "id", "pin"}, {}, runSign},
        {"verify", "verify a signature with a certificate",
         "saftool verify [--cert FILE | --container NAME | --alg sm2|rsa] --sig FILE [--hex-sig]\n"
         "               [--in FILE] [--hash sha256|sha1] [--id ID]\n"
         "  --cert FILE       the signer's certificate (DER or PEM); else the signing\n"
         "                    certificate of --container / --alg\n"
         "  --sig FILE        the signature, binary (--hex-sig: hexadecimal text)\n"
         "  --in FILE         the signed data (default: standard input)\n"
         "  Exit code 0 when the signature verifies.",
         {"cert", "container", "alg", "sig", "in", "hash", "id"}, {"hex-sig"}, runVerify},
        {"encrypt", "encrypt data to a certificate",
         "saftool encrypt [--cert FILE | --container NAME | --alg sm2|rsa] [--in FILE] [--out FILE]\n"
         "                [--format bin|hex]\n"
         "  --cert FILE       the recipient's certificate (DER or PEM); else the\n"
         "                    encryption certificate of --container / --alg\n"
         "  SM2 ciphertexts are 04 || x1 || y1 || C3 || C2; RSA is PKCS#1 v1.5.",
         {"cert", "container", "alg", "in", "out", "format"}, {}, runEncrypt},
        {"decrypt", "decrypt data with a container's encryption key",
         "saftool decrypt [--container NAME | --alg sm2|rsa] [--in FILE] [--hex-in] [--out FILE]\n"
         "                [--format bin|hex] [--pin PIN]\n" SAFTOOL_CONTAINER_HELP
         "  --in FILE         the ciphertext, binary (--hex-in: hexadecimal text), at\n"
         "                    most 3000 bytes; SM2 in the 04 form or DER\n"
         "  --out FILE        the plaintext (at most 1024 bytes)\n" SAFTOOL_PIN_HELP,
         {"container", "alg", "in", "out", "format", "pin"}, {"hex-in"}, runDecrypt},
    };
    return cmds;
}

}  // namespace saftool
