// sign, verify: the data is hashed in pieces through the library's hash
// object and the digest is signed or checked, so that any size signs with
// flat memory.
#include <cstdio>

#include "byte_io.h"
#include "commands.h"
#include "hashing.h"
#include "help_text.h"
#include "login.h"
#include "session.h"

namespace saftool {
namespace {

// Bounds how much verify reads from --sig, so that naming the wrong file does not load all of it.
constexpr uint64_t kMaxSignatureFile = 8192;

SGD_UCHAR *bytesOf(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }
// The lengths passed through here are small: names, certificates, digests, and signatures held to
// 1024 or 8192 bytes by their callers.
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// An absent --alg stays distinct from a given one, which leaves the choice to pickContainer or
// chooseCertificate.
std::optional<KeyAlg> algOption(const Options &o) {
    if (auto a = o.get("alg")) return parseAlg(*a);
    return std::nullopt;
}

// The single place that maps --hash for RSA, so sign and verify share the sha256 default. A verify
// that falls back to SHA-1 does not come through here again.
uint32_t rsaHashId(const Options &o) {
    const std::string h = o.get("hash", "sha256");
    if (h == "sha256") return kHashSha256;
    if (h == "sha1") return kHashSha1;
    throw UsageError("--hash is sha256 or sha1");
}

// What an SM2 signature signs: SM3(Z || data).  --hash is RSA's.
DigestRequest sm2Spec(Session &s, const Bytes &cert, const Options &o, const std::string &who) {
    // Refused rather than ignored, because an SM2 signature has no choice of digest. who serves
    // only to name the key in the message.
    if (o.has("hash")) throw UsageError("--hash is for RSA keys (" + who + " is SM2: it signs SM3 with Z)");
    const std::string id = o.get("id", kDefaultSignerId);
    if (id.size() > kMaxSignerIdLen) throw UsageError("--id is 1 to 16 bytes");
    // Z depends on the signer ID and the public key, so signer and verifier reach the same digest
    // only with the same ID and the same certificate key. The key comes from the certificate, and
    // no private key operation is needed for hashing.
    return DigestRequest{kHashSm3, certificateInfo(s, cert, 8), id};
}

// Leaves key and ID empty, which asks for the plain hash of the data.
DigestRequest rsaSpec(const Options &o, const std::string &who) {
    if (o.has("id")) throw UsageError("--id is for SM2 keys (" + who + " is RSA)");
    return DigestRequest{rsaHashId(o), {}, {}};
}

// Reads the input to its end, so a second digest of the same data needs a rewind first. The
// Progress object lives for one pass, and each pass gets its own label.
Bytes digestWithProgress(InputFile &in, const DigestRequest &request, ProgressMode mode, const char *label) {
    Progress progress(mode, label, in.size());
    return digestOf(in, request, progress);
}

// The digest request is built before the PIN is asked for, so a wrong --hash or --id ends the
// command first. After that come login, hashing in pieces, and one device call on the digest
// alone.
int runSign(const Options &o) {
    const ProgressMode mode = progressMode(o);
    const Format format = parseEncodedFormat(o.get("format", "der"));
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    if (c.signCert.empty()) throw std::runtime_error("container " + c.name + " has no signing certificate");
    const bool sm2 = c.alg() == KeyAlg::Sm2;
    const DigestRequest request = sm2 ? sm2Spec(s, c.signCert, o, c.name) : rsaSpec(o, c.name);
    InputFile in(o.get("in"));
    // The PIN first: a wrong one fails at once, not after a long hash.
    Login login(s, c, o);
    const Bytes digest = digestWithProgress(in, request, mode, "saftool sign");
    // There is no length query here: len carries the room of 1024 bytes in and the true length
    // out. An RSA signature is as long as its modulus, 256 bytes for a 2048-bit key, and an SM2
    // one in DER takes at most 72.
    Bytes sig(1024);
    SGD_UINT32 len = len32(sig.size());
    // The SM2 call gets a digest that already includes Z. The RSA call is also told which hash
    // made the digest, because PKCS#1 v1.5 padding encodes the algorithm beside it.
    if (sm2)
        check(SAF_EccSign(s.handle(), bytesOf(c.name), len32(c.name.size()), SGD_SM2_1,
                          const_cast<uint8_t *>(digest.data()), len32(digest.size()), sig.data(), &len),
              "SAF_EccSign");
    else
        check(SAF_Ext_RsaSignHash(s.handle(), bytesOf(c.name), len32(c.name.size()), request.alg,
                                  const_cast<uint8_t *>(digest.data()), len32(digest.size()), sig.data(), &len),
              "SAF_Ext_RsaSignHash");
    sig.resize(len);
    writeOutput(o.get("out"), sig, format, "SIGNATURE");
    return 0;
}

// Returns the raw code instead of checking it, so that runVerify can tell a hash mismatch from
// other failures and try again.
uint32_t verifyRsaDigest(uint32_t hash, Bytes &cert, const Bytes &digest, Bytes &sig) {
    return SAF_Ext_VerifySignHashByCert(hash, cert.data(), len32(cert.size()), const_cast<uint8_t *>(digest.data()),
                                        len32(digest.size()), sig.data(), len32(sig.size()));
}

// The certificate decides between SM2 and RSA, and with that which of --id and --hash is allowed.
// No Login is made, since checking needs only the public key.
int runVerify(const Options &o) {
    if (!o.has("sig")) throw UsageError("--sig FILE is required");
    // One of the two would use up standard input and leave the other empty.
    if (isStdStream(o.get("sig")) && isStdStream(o.get("in")))
        throw UsageError("--sig - and the data both read standard input: give --in FILE");
    const ProgressMode mode = progressMode(o);
    Session s;
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), true);
    Bytes sig = readInput(o.get("sig"), o.flag("hex-sig"), kMaxSignatureFile,
                          "a signature is at most " + std::to_string(kMaxSignatureFile) + " bytes");
    // The option can be dereferenced because a missing --sig was refused at the top.
    if (sig.empty()) throw std::runtime_error("the signature " + *o.get("sig") + " is empty");
    const std::string who = o.has("cert") ? *o.get("cert") : "the certificate";
    InputFile in(o.get("in"));
    if (certificateAlg(s, cert) == KeyAlg::Sm2) {
        const Bytes digest = digestWithProgress(in, sm2Spec(s, cert, o, who), mode, "saftool verify");
        check(SAF_EccVerifySignByCert(SGD_SM2_1, cert.data(), len32(cert.size()), const_cast<uint8_t *>(digest.data()),
                                      len32(digest.size()), sig.data(), len32(sig.size())),
              "SAF_EccVerifySignByCert");
    } else {
        const DigestRequest request = rsaSpec(o, who);
        // As SAF_VerifySignByCert does over data, a SHA-256 check that fails
        // is tried again over SHA-1 (signers that announce SHA-256 and sign
        // SHA-1): the data is read twice then.
        const bool fallBack = request.alg == kHashSha256;
        // Has to come before the first read, since data from a pipe cannot be read again unless it
        // was kept. Without a possible second pass, nothing is kept.
        if (fallBack) in.keepForRewind();
        uint32_t rv = verifyRsaDigest(request.alg, cert, digestWithProgress(in, request, mode, "saftool verify"), sig);
        // Only a hash mismatch leads to the second pass; other errors go straight to the check.
        // With --hash sha1 the first answer is final.
        if (rv == SAR_HashNotEqualErr && fallBack) {
            in.rewind();
            // The new result replaces the old one, so if both passes fail, the error reported is
            // that of the SHA-1 pass.
            rv = verifyRsaDigest(kHashSha1, cert,
                                 digestWithProgress(in, DigestRequest{kHashSha1, {}, {}}, mode, "saftool verify (SHA-1)"),
                                 sig);
        }
        check(rv, "SAF_Ext_VerifySignHashByCert");
    }
    // Reached only when the check of the chosen branch let the result through, so the text and
    // exit code 0 go together.
    std::printf("signature verified\n");
    return 0;
}

}  // namespace

// Made once, on first use, and returned by reference. Flags without a value stand in the second
// list, apart from options that take one; hex-sig is there because runVerify reads it with o.flag.
const std::vector<Command> &signCommands() {
    static const std::vector<Command> cmds = {
        {"sign", "sign data with a container's signing key",
         "saftool sign [--container NAME | --alg sm2|rsa] [--in FILE] [--out FILE]\n"
         "             [--format der|hex|base64|pem] [--hash sha256|sha1] [--id ID] [--pin PIN]\n"
         "             [--progress | --no-progress]\n" SAFTOOL_CONTAINER_HELP
         "  --in FILE         the data (default: standard input), of any size (none\n"
         "                    included): it is hashed in pieces and the digest signed\n"
         "  --out FILE        the signature (default: standard output): SM2 as DER\n"
         "                    SEQUENCE { r, s } over SM3(Z || data)\n"
         "                    with signer ID --id (1 to 16 bytes, default\n"
         "                    1234567812345678); RSA as PKCS#1 v1.5 over --hash\n"
         "                    (default sha256)\n"
         "  --format          der (the signature's bytes, the default; also bin), hex,\n"
         "                    base64, or pem (\"SIGNATURE\")\n" SAFTOOL_PIN_HELP SAFTOOL_PROGRESS_HELP
         "  The PIN is checked before the data is read.",
         {"container", "alg", "in", "out", "format", "hash", "id", "pin"}, {"progress", "no-progress"}, runSign},
        {"verify", "verify a signature with a certificate",
         "saftool verify [--cert FILE | --container NAME | --alg sm2|rsa] --sig FILE [--hex-sig]\n"
         "               [--in FILE] [--hash sha256|sha1] [--id ID] [--progress | --no-progress]\n"
         "  --cert FILE       the signer's certificate (DER or PEM); else the signing\n"
         "                    certificate of --container / --alg\n"
         "  --sig FILE        the signature, binary (--hex-sig: hexadecimal text), at\n"
         "                    most 8192 bytes\n"
         "  --in FILE         the signed data (default: standard input), of any size\n"
         "  --hash sha256|sha1  RSA: the digest that was signed (default sha256).  With\n"
         "                    sha256 a signature over SHA-1 verifies too, as the\n"
         "                    library's SAF_VerifySignByCert accepts it (for signers\n"
         "                    that announce SHA-256 and sign SHA-1; the data is read\n"
         "                    twice then, standard input through a temporary copy);\n"
         "                    --hash sha1 accepts SHA-1 only\n"
         "  --id ID           SM2: the signer ID (default 1234567812345678)\n" SAFTOOL_PROGRESS_HELP
         "  Exit code 0 when the signature verifies.",
         {"cert", "container", "alg", "sig", "in", "hash", "id"}, {"hex-sig", "progress", "no-progress"}, runVerify},
    };
    return cmds;
}

}  // namespace saftool
