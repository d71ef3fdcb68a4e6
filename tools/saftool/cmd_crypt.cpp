// encrypt, decrypt: one library call each, so the data is read whole and
// checked against the call's limits first.
#include "byte_io.h"
#include "commands.h"
#include "help_text.h"
#include "library_limits.h"
#include "login.h"
#include "session.h"
#include "sm2_cipher_der.h"

namespace saftool {
namespace {

// Encrypts data to a certificate's public key and decrypts it with the encryption key of a
// container on the device. Both commands settle the output format, open a session, resolve the
// certificate or container, read the whole input under a size limit and refuse an empty one. Each
// library function is called twice, first with a null output to learn the length, then with a
// buffer of that size; the result goes out through writeOutput. Encryption needs no login, while
// decryption logs in around its second call only.
constexpr SGD_UINT32 kEncryptionKey = 1;

// Drops const to give the library a non-const pointer. It points into `s`, so the string must stay
// alive and unchanged for the whole call.
SGD_UCHAR *bytesOf(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }
// Keeps the low 32 bits only, so sizes of inputs have to be bounded before they get here; the
// limits given to readAll and readInput do that.
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// Without --alg the result stays empty instead of taking a default, so that the choice is left to
// chooseCertificate or pickContainer.
std::optional<KeyAlg> algOption(const Options &o) {
    if (auto a = o.get("alg")) return parseAlg(*a);
    return std::nullopt;
}

int runEncrypt(const Options &o) {
    const std::string formatName = o.get("format", "bin");
    // "der" is caught here because parseFormat knows only hex and bin. The ciphertext is converted
    // by sm2CipherToDer and the DER then written as raw bytes, hence Format::Binary.
    const bool der = formatName == "der";
    const Format format = der ? Format::Binary : parseFormat(formatName);
    Session s;
    // With no --cert, the false asks for the encryption certificate; file verify passes true for
    // the signing one.
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), false);
    const bool sm2 = certificateAlg(s, cert) == KeyAlg::Sm2;
    // Refused before any input is read.
    if (der && !sm2) throw UsageError("--format der is the DER form of SM2 ciphertexts; this certificate is RSA");
    InputFile in(o.get("in"));
    std::string limit;
    Bytes data;
    if (sm2) {
        limit = "SM2 encryption takes 1 to " + std::to_string(kMaxCallLen) + " bytes (one library call)";
        data = readAll(in, kMaxCallLen, limit);
    } else {
        const size_t modulus = rsaModulusLength(s, cert);
        // The padding takes 11 bytes of the block: a 2048-bit key has a 256-byte modulus, which
        // leaves 245 for data. Without the comparison the unsigned subtraction would wrap to a
        // huge limit for a modulus shorter than the padding.
        const uint64_t most = modulus > kRsaPaddingLen ? modulus - kRsaPaddingLen : 0;
        limit = "RSA encryption (PKCS#1 v1.5) with this " + std::to_string(modulus * 8) + "-bit key takes 1 to " +
                std::to_string(most) + " bytes (the key's length in bytes less 11)";
        data = readAll(in, most, limit);
    }
    // `limit` serves both refusals: too much input inside readAll, and none at all here.
    if (data.empty()) throw std::runtime_error(in.name() + " is empty: " + limit);
    SGD_UINT32 len = 0;
    Bytes out;
    if (sm2) {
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
    // The second call sets `len` again, so the buffer is cut to what that call reports before it
    // is converted or written.
    out.resize(len);
    writeOutput(o.get("out"), der ? sm2CipherToDer(out) : out, format);
    return 0;
}

int runDecrypt(const Options &o) {
    const Format format = parseFormat(o.get("format", "bin"));
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    const std::string limit = "the library decrypts 1 to " + std::to_string(kMaxCiphertextLen) + " ciphertext bytes";
    Bytes cipher = readInput(o.get("in"), o.flag("hex-in"), kMaxCiphertextLen, limit);
    if (cipher.empty()) throw std::runtime_error("the ciphertext is empty: " + limit);
    SGD_UINT32 len = 0;
    // The length query runs before Login is constructed, so an error it returns ends the command
    // without a login.
    check(SAF_Ext_AsymmDecryptData(s.handle(), bytesOf(c.name), len32(c.name.size()), kEncryptionKey, cipher.data(),
                                   len32(cipher.size()), nullptr, &len),
          "SAF_Ext_AsymmDecryptData");
    Bytes out(len);
    {
        // The inner block ends the Login object's life right after the one call that needs it,
        // before the plaintext is written.
        Login login(s, c, o);
        check(SAF_Ext_AsymmDecryptData(s.handle(), bytesOf(c.name), len32(c.name.size()), kEncryptionKey,
                                       cipher.data(), len32(cipher.size()), out.data(), &len),
              "SAF_Ext_AsymmDecryptData");
    }
    out.resize(len);
    writeOutput(o.get("out"), out, format);
    return 0;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Options with a value and flags stand in separate lists: runDecrypt reads hex-in with
// flag(), the others with get().
const std::vector<Command> &cryptCommands() {
    static const std::vector<Command> cmds = {
        {"encrypt", "encrypt data to a certificate",
         "saftool encrypt [--cert FILE | --container NAME | --alg sm2|rsa] [--in FILE] [--out FILE]\n"
         "                [--format bin|hex|der]\n"
         "  --cert FILE       the recipient's certificate (DER or PEM); else the\n"
         "                    encryption certificate of --container / --alg\n"
         "  --in FILE         the data (default: standard input), encrypted in one\n"
         "                    library call: SM2 takes 1 to 1879048192 bytes (0x70000000);\n"
         "                    RSA 1 to the key's length in bytes less 11 (245 for RSA\n"
         "                    2048)\n"
         "  SM2 ciphertexts are 04 || x1 || y1 || C3 || C2 (97 bytes more than the\n"
         "  data), binary (bin, the default) or hexadecimal (hex); --format der gives\n"
         "  the DER SEQUENCE { x, y, hash, cipher } that openssl pkeyutl -decrypt\n"
         "  reads.  RSA is PKCS#1 v1.5.",
         {"cert", "container", "alg", "in", "out", "format"}, {}, runEncrypt},
        {"decrypt", "decrypt data with a container's encryption key",
         "saftool decrypt [--container NAME | --alg sm2|rsa] [--in FILE] [--hex-in] [--out FILE]\n"
         "                [--format bin|hex] [--pin PIN]\n" SAFTOOL_CONTAINER_HELP
         "  --in FILE         the ciphertext, binary (--hex-in: hexadecimal text), 1 to\n"
         "                    3000 bytes; SM2 in the 04 form or DER\n"
         "  --out FILE        the plaintext (at most 1024 bytes)\n" SAFTOOL_PIN_HELP,
         {"container", "alg", "in", "out", "format", "pin"}, {"hex-in"}, runDecrypt},
    };
    return cmds;
}

}  // namespace saftool
