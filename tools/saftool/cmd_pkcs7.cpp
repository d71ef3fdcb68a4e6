// pkcs7: signed messages -- PKCS#7 SignedData for RSA containers, GM SM2
// SignedData for SM2 ones -- made on the device (sign), read out (decode)
// and checked (verify).  The library takes a message's content in one call,
// so the data is read whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "hashing.h"
#include "help_text.h"
#include "library_limits.h"
#include "login.h"
#include "message_io.h"
#include "session.h"

namespace saftool {
namespace {

// Passed to all four encoders, embedded and detached alike, so the choice of encoder does not
// change it.
constexpr SGD_UINT32 kSigningKey = 2;  // the key usage of signing keys (not read by the encoders)

// Gives the SAF calls the non-const pointer they ask for. It aliases the string's buffer, so the
// string must outlive the call.
SGD_UCHAR *bytesOf(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }
// Narrows to the 32-bit lengths of the SAF interface. A larger value would lose its high bits
// (4294967297 becomes 1), so sizes have to be bounded beforehand, as the kMaxCallLen limit does
// for content and messages.
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// Shared by both failures of readContent, too much data and none, so that the two messages state
// the same range.
const std::string kDataLimit =
    "a signed message's content is 1 to " + std::to_string(kMaxCallLen) + " bytes (one library call)";

// Used for the data to sign and for the --content of a detached message. Refusing empty input here
// matters to the decoding side, where a content of zero bytes is what marks a message as detached.
Bytes readContent(const std::optional<std::string> &path) {
    InputFile in(path);
    Bytes data = readAll(in, kMaxCallLen, kDataLimit);
    if (data.empty()) throw std::runtime_error(in.name() + " is empty: " + kDataLimit);
    return data;
}

// Switches the library's RFC 3161 timestamps on for this session: every
// signature the encoders make then carries a token from `url`.
void requestTimestamps(Session &s, const std::string &url, const std::string &digest, const std::string &timeout) {
    // All three values are checked before the first SAF_Config call, so a bad option cannot leave
    // the session half configured.
    if (url.empty() || url.size() > kMaxTsaUrlLen)
        throw UsageError("--tsa is a URL of 1 to " + std::to_string(kMaxTsaUrlLen) + " bytes");
    if (digest.empty() || digest.size() > kMaxTsaDigestNameLen)
        throw UsageError("--tsa-digest is a digest name such as sha256, sha1 or sm3");
    char *end = nullptr;
    // strtoul stops at the first character that is no digit, so for "5s" end points at the s and
    // the value is refused. A number too large for the type comes back as ULONG_MAX and fails the
    // 3600 limit.
    const unsigned long seconds = std::strtoul(timeout.c_str(), &end, 10);
    if (timeout.empty() || *end || timeout[0] == '-' || seconds == 0 || seconds > 3600)
        throw UsageError("--tsa-timeout is 1 to 3600 seconds");
    // The two numbers are passed by address with their own size, the two strings by pointer with a
    // length that leaves out the terminating zero.
    SGD_UINT32 on = 1, limit = static_cast<SGD_UINT32>(seconds);
    check(SAF_Config(s.handle(), SAF_SET_TSP_ENABLE, &on, sizeof on), "SAF_Config");
    check(SAF_Config(s.handle(), SAF_SET_TSP_URL, const_cast<char *>(url.c_str()), len32(url.size())), "SAF_Config");
    check(SAF_Config(s.handle(), SAF_SET_TSP_DIGEST_ALG, const_cast<char *>(digest.c_str()), len32(digest.size())),
          "SAF_Config");
    check(SAF_Config(s.handle(), SAF_SET_TSP_TIMEOUT, &limit, sizeof limit), "SAF_Config");
}

// Options, certificate and content are all dealt with before the Login is made, so a mistake in
// them ends the command without a PIN being used. The message is then encoded in two passes, one
// for the length and one for the bytes.
int runSign(const Options &o) {
    const Format format = parseDerOrPem(o.get("format", "der"));
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Session s;
    Container c = pickContainer(s, o.get("container"), alg);
    // The certificate is embedded in the message and handed to each encoder, so signing cannot go
    // on without it.
    if (c.signCert.empty()) throw std::runtime_error("container " + c.name + " has no signing certificate");
    const bool sm2 = c.alg() == KeyAlg::Sm2;
    SGD_UINT32 digestAlg = SGD_SM3;
    if (sm2) {
        // The digest of an SM2 container stays at the SM3 set above. A --hash is refused rather
        // than ignored, so that nobody believes it took effect.
        if (o.has("hash")) throw UsageError("--hash is for RSA containers (" + c.name + " is SM2: SM3 with Z, always)");
    } else {
        const std::string h = o.get("hash", "sha256");
        if (h != "sha256" && h != "sha1") throw UsageError("--hash is sha256 or sha1");
        digestAlg = h == "sha1" ? SGD_SHA1 : SGD_SHA256;
    }
    const bool detached = o.flag("detached");
    Bytes data = readContent(o.get("in"));
    Bytes &cert = c.signCert;
    // The timestamp settings belong to the session, so they have to be in place before the
    // encoders run on it. The two dependent options are refused without --tsa because nothing
    // would read them.
    if (auto url = o.get("tsa")) requestTimestamps(s, *url, o.get("tsa-digest", "sha256"), o.get("tsa-timeout", "5"));
    else if (o.has("tsa-digest") || o.has("tsa-timeout"))
        throw UsageError("--tsa-digest and --tsa-timeout go with --tsa URL");
    Login login(s, c, o);
    // Both passes go through this one lambda, so the length query and the real call cannot differ
    // in encoder or arguments. It picks one of four functions by key type and by detached; only
    // the detached pair takes the extra null argument and the mode.
    auto encode = [&](SGD_UCHAR *out, SGD_UINT32 *len) -> uint32_t {
        if (!detached)
            return sm2 ? SAF_SM2_EncodeSignedData(s.handle(), bytesOf(c.name), len32(c.name.size()), kSigningKey,
                                                  cert.data(), len32(cert.size()), digestAlg, data.data(),
                                                  len32(data.size()), out, len)
                       : SAF_Pkcs7_EncodeSignedData(s.handle(), bytesOf(c.name), len32(c.name.size()), kSigningKey,
                                                    cert.data(), len32(cert.size()), digestAlg, data.data(),
                                                    len32(data.size()), out, len);
        return sm2 ? SAF_Ext_SM2_EncodeSignedData(s.handle(), bytesOf(c.name), len32(c.name.size()), kSigningKey,
                                                  cert.data(), len32(cert.size()), digestAlg, nullptr,
                                                  SAF_SIGN_MODE_DETACHED, data.data(), len32(data.size()), out, len)
                   : SAF_Ext_Pkcs7_EncodeSignedData(s.handle(), bytesOf(c.name), len32(c.name.size()), kSigningKey,
                                                    cert.data(), len32(cert.size()), digestAlg, nullptr,
                                                    SAF_SIGN_MODE_DETACHED, data.data(), len32(data.size()), out, len);
    };
    // Repeats the choice made in the lambda, only to name the right function in errors; the two
    // have to be changed together.
    const char *call = detached ? (sm2 ? "SAF_Ext_SM2_EncodeSignedData" : "SAF_Ext_Pkcs7_EncodeSignedData")
                                : (sm2 ? "SAF_SM2_EncodeSignedData" : "SAF_Pkcs7_EncodeSignedData");
    // The length query is answered without the device.
    SGD_UINT32 len = 0;
    // With a null output the encoder only reports in len how much room the message needs.
    check(encode(nullptr, &len), call);
    Bytes msg(len);
    check(encode(msg.data(), &len), call);
    // len went in as the capacity and came back as the number of bytes written. Trimming to it
    // keeps unused zero bytes off the end of the output if the query asked for more than was
    // needed.
    msg.resize(len);
    writeOutput(o.get("out"), msg, format, "PKCS7");
    return 0;
}

// The first signer of a message, as the library's decoders read it.
struct Decoded {
    // Set from the decoder that accepted the message, not from the key or the digest; runVerify
    // judges those separately.
    bool gm = false;  // GM SM2 SignedData (else PKCS#7)
    Bytes cert, content, signature;
    uint32_t digestAlg = 0;
    // When false, the two byte arrays below stay empty and the signature is over the content
    // itself.
    bool hasAttributes = false;
    Bytes attributes, messageDigest;
};

// Tries the PKCS#7 decoder and then the SM2 one, and adds the signed attributes in a second step.
// The decoders get a null session handle, so no Session is needed here. msg is not const only
// because the library takes non-const pointers.
Decoded decodeMessage(Bytes &msg) {
    Decoded d;
    uint32_t rv = SAR_SignedDataDecodeErr;
    // Only SAR_SignedDataDecodeErr moves on to the next format. Any other failure is reported at
    // once under the name of the decoder that gave it, since the message was then recognised but
    // could not be read.
    for (bool gm : {false, true}) {
        auto decode = gm ? SAF_SM2_DecodeSignedData : SAF_Pkcs7_DecodeSignedData;
        SGD_UINT32 certLen = 0, dataLen = 0, sigLen = 0, alg = 0;
        // The first call passes null buffers and collects the three sizes; the second, after the
        // resizes, fills the buffers.
        rv = decode(nullptr, msg.data(), len32(msg.size()), nullptr, &certLen, &alg, nullptr, &dataLen, nullptr,
                    &sigLen);
        if (rv == SAR_SignedDataDecodeErr) continue;
        check(rv, gm ? "SAF_SM2_DecodeSignedData" : "SAF_Pkcs7_DecodeSignedData");
        d.cert.resize(certLen);
        d.content.resize(dataLen);
        d.signature.resize(sigLen);
        check(decode(nullptr, msg.data(), len32(msg.size()), d.cert.data(), &certLen, &alg, d.content.data(), &dataLen,
                     d.signature.data(), &sigLen),
              gm ? "SAF_SM2_DecodeSignedData" : "SAF_Pkcs7_DecodeSignedData");
        // The second call may report shorter lengths than the query did, so each part is cut to
        // what was really written.
        d.cert.resize(certLen);
        d.content.resize(dataLen);
        d.signature.resize(sigLen);
        d.digestAlg = alg;
        d.gm = gm;
        break;
    }
    // rv still holds this code only when both decoders turned the message down: a successful pass
    // leaves the loop with the result of its length query.
    if (rv == SAR_SignedDataDecodeErr)
        throw SafError::explained("SAF_Pkcs7_DecodeSignedData and SAF_SM2_DecodeSignedData", rv,
                                  "neither PKCS#7 nor SM2 signed data");
    SGD_UINT32 have = 0, alg = 0, attrLen = 0, mdLen = 0;
    // One reader serves both message types. It too is asked for sizes first, and its have flag
    // tells whether there are signed attributes at all, which keeps their absence apart from an
    // error.
    check(SAF_Ext_Pkcs7_ReadContentData(nullptr, msg.data(), len32(msg.size()), &have, &alg, nullptr, &attrLen, nullptr,
                                        &mdLen),
          "SAF_Ext_Pkcs7_ReadContentData");
    if (have) {
        d.hasAttributes = true;
        d.attributes.resize(attrLen);
        d.messageDigest.resize(mdLen);
        check(SAF_Ext_Pkcs7_ReadContentData(nullptr, msg.data(), len32(msg.size()), &have, &alg, d.attributes.data(),
                                            &attrLen, d.messageDigest.data(), &mdLen),
              "SAF_Ext_Pkcs7_ReadContentData");
        d.attributes.resize(attrLen);
        d.messageDigest.resize(mdLen);
    }
    return d;
}

// Other algorithms give "unknown" instead of an error, so decode can still show the rest of a
// message that verify may refuse.
const char *digestName(uint32_t alg) {
    switch (alg) {
    case SGD_SM3: return "SM3";
    case SGD_SHA1: return "SHA-1";
    case SGD_SHA256: return "SHA-256";
    default: return "unknown";
    }
}

// Shared by decode and verify, so both accept the same encodings and the same greatest size.
Bytes readMessage(const Options &o) { return readDerOrPem(o.get("in"), kMaxCallLen, "signed message"); }

// Shows what the message claims and compares nothing: neither the signature nor the messageDigest
// attribute is checked on this path.
int runDecode(const Options &o) {
    Bytes msg = readMessage(o);
    Session s;
    Decoded d = decodeMessage(msg);
    std::printf("type                 %s\n", d.gm ? "SM2 signed data (GM)" : "PKCS#7 signed data");
    std::printf("digest-algorithm     %s\n", digestName(d.digestAlg));
    std::printf("signer-subject       %s\n", certificateText(s, d.cert, 7).c_str());
    std::printf("signer-serial        %s\n", certificateText(s, d.cert, 2).c_str());
    // Zero bytes of content are taken as detached. sign makes no message around empty data, so its
    // own output is not mistaken here.
    if (d.content.empty())
        std::printf("content              detached\n");
    else
        std::printf("content              %zu bytes\n", d.content.size());
    std::printf("signed-attributes    %s\n", d.hasAttributes ? "yes" : "none");
    std::printf("signature            %zu bytes\n", d.signature.size());
    if (auto p = o.get("content-out")) {
        // Fails instead of writing an empty file that could pass for the signed data. The summary
        // has been printed by then.
        if (d.content.empty()) throw std::runtime_error("the message is detached: it holds no content");
        writeOutput(p, d.content, Format::Binary);
    }
    if (auto p = o.get("cert-out")) writeOutput(p, d.cert, Format::Pem, "CERTIFICATE");
    if (auto p = o.get("sig-out")) writeOutput(p, d.signature, Format::Binary);
    return 0;
}

// An empty publicKey means the plain digest of the data. With a key, the hash object also gets the
// default signer ID, so that SM3 runs over Z and then the data.
Bytes digestOfBytes(uint32_t alg, const Bytes &data, const Bytes &publicKey) {
    // Plain SM3 takes the library's one-call hash with no key and no ID; SHA-1, SHA-256 and SM3
    // with Z go on to the hash object below.
    if (alg == SGD_SM3 && publicKey.empty()) {
        Bytes digest(32);
        SGD_UINT32 len = len32(digest.size());
        check(SAF_Hash(SGD_SM3, const_cast<uint8_t *>(data.data()), len32(data.size()), nullptr, 0, nullptr, 0,
                       digest.data(), &len),
              "SAF_Hash");
        digest.resize(len);
        return digest;
    }
    HashObject h(alg, publicKey, publicKey.empty() ? "" : kDefaultSignerId);
    h.update(data.data(), data.size());
    return h.finish();
}

// Brings embedded and detached messages to the same state, with the content in d.content, then
// checks that content against the attributes, if any, and last the signature. Each failure leaves
// by an exception, so returning 0 means that all steps passed.
int runVerify(const Options &o) {
    // Standard input can be read only once: the message would use it up and leave nothing for the
    // content.
    if (o.has("content") && isStdStream(o.get("content")) && isStdStream(o.get("in")))
        throw UsageError("--content - and the message both read standard input: give --in FILE");
    Bytes msg = readMessage(o);
    Session s;
    Decoded d = decodeMessage(msg);
    // Given two contents, it would be unclear which one the result speaks for, so the file is
    // refused rather than preferred or ignored.
    if (o.has("content") && !d.content.empty())
        throw std::runtime_error("the message holds its content: --content is for detached messages");
    // From here on d.content is filled for both kinds of message, and --content-out later writes a
    // detached message's --content data as well.
    if (d.content.empty()) {
        if (!o.has("content")) throw std::runtime_error("the message is detached: give the signed data with --content");
        d.content = readContent(o.get("content"));
    }
    const bool sm2 = certificateAlg(s, d.cert) == KeyAlg::Sm2;
    // SM2 has to go with SM3, and RSA with anything but SM3. An SM2 key with SHA-256 gives true !=
    // false and is refused, as is an RSA key with SM3 (false != true); RSA with SHA-256 gives
    // false != false and goes on.
    if (sm2 != (d.digestAlg == SGD_SM3))
        throw std::runtime_error(std::string("the signer's key is ") + (sm2 ? "SM2" : "RSA") + " and the digest " +
                                 digestName(d.digestAlg) + ": not a combination saftool verifies");
    // With signed attributes the signature covers them, and they carry the
    // content's digest.
    Bytes &signedBytes = d.hasAttributes ? d.attributes : d.content;
    // The signature then covers only the attributes, so this comparison is what ties the content
    // to it; without it a changed content would still verify. The empty key asks for the plain
    // digest, without Z, even when the signer is SM2.
    if (d.hasAttributes && digestOfBytes(d.digestAlg, d.content, {}) != d.messageDigest)
        throw std::runtime_error(
            "the content's digest is not the message's messageDigest attribute: the content "
            "is not what was signed");
    if (sm2) {
        // The SM2 call takes a finished digest, so Z has to be worked in here with the key from
        // the signer's certificate. The RSA call below takes the signed bytes themselves along
        // with the digest algorithm.
        const Bytes digest = digestOfBytes(SGD_SM3, signedBytes, certificateInfo(s, d.cert, 8));
        check(SAF_EccVerifySignByCert(SGD_SM2_1, d.cert.data(), len32(d.cert.size()),
                                      const_cast<uint8_t *>(digest.data()), len32(digest.size()), d.signature.data(),
                                      len32(d.signature.size())),
              "SAF_EccVerifySignByCert");
    } else {
        check(SAF_VerifySignByCert(d.digestAlg, d.cert.data(), len32(d.cert.size()), signedBytes.data(),
                                   len32(signedBytes.size()), d.signature.data(), len32(d.signature.size())),
              "SAF_VerifySignByCert");
    }
    // Comes after the checks on purpose: content that failed them is not written out.
    if (auto p = o.get("content-out")) writeOutput(p, d.content, Format::Binary);
    std::printf("signature verified: %s, signer %s\n", d.gm ? "SM2 signed data" : "PKCS#7 signed data",
                certificateText(s, d.cert, 7).c_str());
    return 0;
}

// Each action is listed with the options that belong to it. The command entry below holds the
// union of these lists, with detached among its flags, so a new option has to be entered in both
// places.
const std::vector<Action> &actions() {
    static const std::vector<Action> all = {
        {"sign", {"container", "alg", "in", "out", "format", "hash", "detached", "pin", "tsa", "tsa-digest", "tsa-timeout"},
         runSign},
        {"verify", {"in", "content", "content-out"}, runVerify},
        {"decode", {"in", "content-out", "cert-out", "sig-out"}, runDecode},
    };
    return all;
}

int runPkcs7(const Options &o) { return runAction("pkcs7", actions(), o); }

}  // namespace

// The whole family is one command whose handler passes the options and the action table to
// runAction; sign, verify and decode are not commands of their own here.
const std::vector<Command> &pkcs7Commands() {
    static const std::vector<Command> cmds = {
        {"pkcs7",
         "signed messages: PKCS#7 (RSA) and GM SM2 signed data",
         "saftool pkcs7 sign [--container NAME | --alg sm2|rsa] [--in FILE] [--out FILE]\n"
         "                      [--detached] [--hash sha256|sha1] [--format der|pem] [--pin PIN]\n"
         "                      [--tsa URL [--tsa-digest sha256|sha1|sm3] [--tsa-timeout SECONDS]]\n"
         "       saftool pkcs7 verify [--in FILE] [--content FILE] [--content-out FILE]\n"
         "       saftool pkcs7 decode [--in FILE] [--content-out FILE] [--cert-out FILE]\n"
         "                      [--sig-out FILE]\n"
         "  sign              signs --in (default: standard input; 1 to 1879048192\n"
         "                    bytes, one library call) on the device: an RSA container\n"
         "                    makes PKCS#7 SignedData (--hash, default sha256; a\n"
         "                    1024-bit key signs SHA-1), an SM2 one GM SM2 SignedData\n"
         "                    (SM3 with Z, the signer ID 1234567812345678).  No signed\n"
         "                    attributes; the signer's certificate is embedded.\n"
         "                    --detached leaves the content out.  --out the message\n"
         "                    (default: standard output), DER (the default) or PEM\n"
         "                    (\"PKCS7\").  --tsa URL: the signature gets an RFC 3161\n"
         "                    timestamp token from that authority (an unsigned\n"
         "                    attribute; --tsa-digest its imprint, default sha256;\n"
         "                    --tsa-timeout, default 5 s); `saftool ts extract` takes\n"
         "                    it out for `openssl ts -verify`\n" SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP
         "  verify            checks the first signer's signature of the message --in\n"
         "                    (DER or PEM, default: standard input) with the\n"
         "                    certificate it carries (which is not itself validated):\n"
         "                    RSA with SAF_VerifySignByCert, SM2 over SM3 with Z of\n"
         "                    that certificate's key; with signed attributes, the\n"
         "                    content's digest against messageDigest too.  A detached\n"
         "                    message takes its content from --content FILE.\n"
         "                    --content-out writes the content.  Exit code 0 when the\n"
         "                    signature verifies\n"
         "  decode            shows the message's type, digest algorithm, signer and\n"
         "                    sizes without checking anything; --content-out, --cert-out\n"
         "                    (PEM) and --sig-out write its parts",
         {"container", "alg", "in", "out", "format", "hash", "pin", "content", "content-out", "cert-out", "sig-out",
          "tsa", "tsa-digest", "tsa-timeout"},
         {"detached"},
         runPkcs7,
         1},
    };
    return cmds;
}

}  // namespace saftool
