// envelope: enveloped messages -- PKCS#7 (RSA recipients by issuer and
// serial number), GM SM2 enveloped data, and CMS (recipients by subject key
// identifier) -- sealed in software to a certificate and opened with a
// container's encryption key.  One library call each, so the data is read
// whole.
#include <algorithm>
#include <cstdio>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "help_text.h"
#include "library_limits.h"
#include "login.h"
#include "message_io.h"
#include "session.h"

namespace saftool {
namespace {

// Seals data into an enveloped message for a certificate and opens such messages with a
// container's encryption key. The structure (PKCS#7, GM SM2 or CMS) comes from --type, or else
// from the key type when sealing and from the message's first bytes when opening; it then selects
// the library function, the name used in errors and the default cipher. Sealing asks the library
// for the length before it encodes. Opening uses a buffer as large as the envelope and may try two
// decoders in turn under one login. Both actions hang below the single command envelope, through
// runAction.
constexpr SGD_UINT32 kEncryptionKey = 1;
// Only the CMS encoder takes one of these; runSeal picks it by the recipient's key type.
constexpr SGD_UINT32 kCmsRsa = 0x00010000, kCmsSm2 = 0x00020100;

SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// The switches over this type have no default label, so the return after each one covers a value
// outside the enumerators. A new kind needs a case in both switches and a place in the conditional
// chains, whose last arm would otherwise name it as CMS.
enum class Kind { Pkcs7, Sm2, Cms };

// "gm" is accepted as a second spelling of sm2. The match is exact, so upper case is refused.
Kind parseKind(const std::string &text) {
    if (text == "pkcs7") return Kind::Pkcs7;
    if (text == "sm2" || text == "gm") return Kind::Sm2;
    if (text == "cms") return Kind::Cms;
    throw UsageError("--type is pkcs7, sm2 or cms");
}

// Used in the closing message of runOpen, where it tells the user which of the tried structures
// fitted.
const char *kindName(Kind k) {
    return k == Kind::Pkcs7 ? "PKCS#7 enveloped data"
           : k == Kind::Sm2 ? "SM2 enveloped data (GM)"
                            : "CMS enveloped data";
}

// Pairs the word accepted by --cipher with the identifier handed to the library.
struct Cipher {
    const char *name;
    SGD_UINT32 id;
};
constexpr Cipher kCiphers[] = {{"sm4-ecb", 0x401}, {"sm4-cbc", 0x402}, {"sm1", 0x102}, {"3des", 0x2002}};

// Compares the whole name, case included: "sm4-cbc" gives 0x402, while "SM4-CBC" or "sm4" ends in
// the UsageError. The message spells out the table, so a new entry in kCiphers has to be added
// there too.
SGD_UINT32 parseCipher(const std::string &text) {
    for (const Cipher &c : kCiphers)
        if (text == c.name) return c.id;
    throw UsageError("--cipher is sm4-ecb, sm4-cbc, sm1 or 3des");
}

// An absent --alg stays empty, which is different from naming either algorithm.
std::optional<KeyAlg> algOption(const Options &o) {
    if (auto a = o.get("alg")) return parseAlg(*a);
    return std::nullopt;
}

int runSeal(const Options &o) {
    // Parsed before the session is opened, so a mistyped format fails at once.
    const Format format = parseDerOrPem(o.get("format", "der"));
    Session s;
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), false);
    const bool sm2 = certificateAlg(s, cert) == KeyAlg::Sm2;
    // An explicit --type wins; otherwise the recipient's key decides between the GM and the PKCS#7
    // structure. CMS is never chosen by default.
    const Kind kind = o.has("type") ? parseKind(*o.get("type")) : sm2 ? Kind::Sm2 : Kind::Pkcs7;
    // The structure has to fit the key. These checks come before the input is opened, so a refused
    // combination consumes nothing from standard input.
    if (kind == Kind::Pkcs7 && sm2)
        throw UsageError("--type pkcs7 is for RSA certificates; this one is SM2 (--type sm2 or cms)");
    if (kind == Kind::Sm2 && !sm2)
        throw UsageError("--type sm2 is for SM2 certificates; this one is RSA (--type pkcs7 or cms)");
    // Only an explicit --cipher is refused here. Without one, 0x402 is still passed on below for
    // an RSA recipient, although the envelope is triple DES in that case.
    if (kind == Kind::Cms && !sm2 && o.has("cipher"))
        throw UsageError("--cipher: a CMS envelope to an RSA certificate is always triple DES");
    // By default what the library opens again: triple DES in PKCS#7
    // envelopes, SM4 ECB in GM ones (it opens the SM4 identifier as ECB
    // there), SM4 CBC in CMS ones to SM2.
    const SGD_UINT32 cipher = o.has("cipher")     ? parseCipher(*o.get("cipher"))
                              : kind == Kind::Sm2 ? 0x401
                              : kind == Kind::Cms ? 0x402
                                                  : 0x2002;
    const std::string limit =
        "an envelope's content is 1 to " + std::to_string(kMaxCallLen) + " bytes (one library call)";
    InputFile in(o.get("in"));
    Bytes data = readAll(in, kMaxCallLen, limit);
    if (data.empty()) throw std::runtime_error(in.name() + " is empty: " + limit);
    // One lambda serves both the length query and the real encoding, so the two calls cannot
    // differ in anything but the output buffer. It captures by reference and is used only while
    // `data` and `cert` are alive.
    auto encode = [&](SGD_UCHAR *out, SGD_UINT32 *len) -> uint32_t {
        switch (kind) {
        case Kind::Pkcs7:
            return SAF_Pkcs7_EncodeEnvelopedData(s.handle(), data.data(), len32(data.size()), cert.data(),
                                                 len32(cert.size()), cipher, out, len);
        case Kind::Sm2:
            return SAF_SM2_EncodeEnvelopedData(s.handle(), data.data(), len32(data.size()), cert.data(),
                                               len32(cert.size()), cipher, out, len);
        case Kind::Cms:
            return SAF_Ext_CMS_EncodeEnvelopedData(s.handle(), data.data(), len32(data.size()), cert.data(),
                                                   len32(cert.size()), sm2 ? kCmsSm2 : kCmsRsa, cipher, out, len);
        }
        return SAR_UnknownErr;
    };
    // Has to name the function that the switch in `encode` calls for the same kind, since errors
    // are reported under this name.
    const char *call = kind == Kind::Pkcs7 ? "SAF_Pkcs7_EncodeEnvelopedData"
                       : kind == Kind::Sm2 ? "SAF_SM2_EncodeEnvelopedData"
                                           : "SAF_Ext_CMS_EncodeEnvelopedData";
    SGD_UINT32 len = 0;
    // The null output asks for the length only.
    uint32_t rv = encode(nullptr, &len);
    // The CMS encoder's 0xFFFFFFFF gets an explanation of its own, because that structure finds
    // the recipient by subject key identifier and a certificate may lack one. Other codes, and
    // this code from the other encoders, go through check().
    if (kind == Kind::Cms && rv == 0xFFFFFFFFu)
        throw SafError::explained(call, rv, "the certificate does not parse or has no subject key identifier");
    check(rv, call);
    Bytes env(len);
    // `len` goes in as the size of the buffer and comes back as the length of the envelope, to
    // which `env` is then cut.
    rv = encode(env.data(), &len);
    if (kind == Kind::Cms && rv == 0xFFFFFFFFu)
        throw SafError::explained(call, rv, "the certificate does not parse or has no subject key identifier");
    check(rv, call);
    env.resize(len);
    // The label matters only for PEM output; GM envelopes share "PKCS7" with the RSA ones.
    writeOutput(o.get("out"), env, format, kind == Kind::Cms ? "CMS" : "PKCS7");
    return 0;
}

// The outer content type of GM enveloped data, 1.2.156.10197.6.1.4.2.3.
bool isGmEnvelope(const Bytes &env) {
    static const uint8_t kOid[] = {0x06, 0x0A, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x03};
    // The type stands right behind the outer SEQUENCE header. Even with four length bytes that
    // header is 6 bytes long, so the 12-byte pattern ends at offset 18, inside the window of 24.
    // Looking no further keeps a chance match in the content from counting. The minimum handles
    // short input: an empty envelope gives an empty window and the answer false.
    const size_t window = std::min<size_t>(env.size(), 24);
    return std::search(env.begin(), env.begin() + static_cast<std::ptrdiff_t>(window), std::begin(kOid),
                       std::end(kOid)) != env.begin() + static_cast<std::ptrdiff_t>(window);
}

// Returns the library's code unchecked, because runOpen has to tell a refusal of the structure
// from other failures. On entry `len` holds the size of `out`, on success the length of the
// content. The name is copied to get a writable buffer. The CMS decoder takes no key usage
// argument, unlike the other two.
uint32_t decode(Session &s, const Container &c, Kind kind, Bytes &env, Bytes &out, SGD_UINT32 *len) {
    Bytes name(c.name.begin(), c.name.end());
    switch (kind) {
    case Kind::Pkcs7:
        return SAF_Pkcs7_DecodeEnvelopedData(s.handle(), name.data(), len32(name.size()), kEncryptionKey, env.data(),
                                             len32(env.size()), out.data(), len);
    case Kind::Sm2:
        return SAF_SM2_DecodeEnvelopedData(s.handle(), name.data(), len32(name.size()), kEncryptionKey, env.data(),
                                           len32(env.size()), out.data(), len);
    case Kind::Cms:
        return SAF_Ext_CMS_DecodeEnvelopedData(s.handle(), name.data(), len32(name.size()), env.data(),
                                               len32(env.size()), out.data(), len);
    }
    return SAR_UnknownErr;
}

// Must stay in step with the switch in decode(), for the same reason as `call` in runSeal.
const char *decodeCall(Kind kind) {
    return kind == Kind::Pkcs7 ? "SAF_Pkcs7_DecodeEnvelopedData"
           : kind == Kind::Sm2 ? "SAF_SM2_DecodeEnvelopedData"
                               : "SAF_Ext_CMS_DecodeEnvelopedData";
}

int runOpen(const Options &o) {
    std::optional<Kind> kind;
    if (auto t = o.get("type")) kind = parseKind(*t);
    Bytes env = readDerOrPem(o.get("in"), kMaxCallLen, "envelope");
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    // Checked before the login, so a container that cannot open any envelope is refused without
    // one.
    if (c.encCert.empty()) throw std::runtime_error("container " + c.name + " has no encryption certificate");
    // Without --type: the GM decoder for the GM content type, else the
    // PKCS#7 one; CMS (by subject key identifier, in either structure) when
    // the first does not take it.
    std::vector<Kind> tries;
    // An explicit --type leaves a single entry, so there is no fallback and that decoder's own
    // error is reported.
    if (kind)
        tries = {*kind};
    else if (isGmEnvelope(env))
        tries = {Kind::Sm2, Kind::Cms};
    else
        tries = {Kind::Pkcs7, Kind::Cms};
    // The content is never longer than the envelope around it, so one buffer of this size does for
    // each attempt and no length query is needed.
    Bytes out(env.size());
    // One login covers all attempts.
    Login login(s, c, o);
    uint32_t firstRv = SAR_Ok;
    for (size_t i = 0; i < tries.size(); ++i) {
        // Set afresh on each pass, since the previous decoder may have changed it.
        SGD_UINT32 len = len32(out.size());
        const uint32_t rv = decode(s, c, tries[i], env, out, &len);
        // Only this code moves on to the next decoder, and only while there is one. Any other
        // failure ends the command at once, so an error with the key or the device is not hidden
        // behind a second attempt.
        if (rv == SAR_EnvelopedDataDecodeErr && i + 1 < tries.size()) {
            firstRv = rv;
            continue;
        }
        // Not CMS either: the first decoder's refusal says more.
        if (rv == 0xFFFFFFC5u && i > 0) throw SafError(decodeCall(tries[0]), firstRv);
        // Here `i` is 0: the code came from the first or only decoder, for example under --type
        // cms.
        if (rv == 0xFFFFFFC5u) throw SafError::explained(decodeCall(tries[i]), rv, "the envelope does not parse");
        check(rv, decodeCall(tries[i]));
        out.resize(len);
        writeOutput(o.get("out"), out, Format::Binary);
        // Goes to standard error because the content itself may be on standard output.
        std::fprintf(stderr, "opened %s with %s\n", kindName(tries[i]), c.name.c_str());
        return 0;
    }
    // Not reached: `tries` is never empty, and its last entry cannot take the `continue`, so the
    // loop ends by return or by exception.
    return 1;
}

// Each action names the options that belong to it. The lists in envelopeCommands() are the union
// of these, so an option added to an action has to be added there as well.
const std::vector<Action> &actions() {
    static const std::vector<Action> all = {
        {"seal", {"cert", "container", "alg", "type", "cipher", "in", "out", "format"}, runSeal},
        {"open", {"container", "alg", "type", "in", "out", "pin"}, runOpen},
    };
    return all;
}

// Hands over to runAction, which gets the table of actions to choose from.
int runEnvelope(const Options &o) { return runAction("envelope", actions(), o); }

}  // namespace

// Built once, on the first call. The help text repeats limits and defaults that runSeal and
// runOpen set in code, such as the default cipher of each type, so a change there has to be made
// here too.
const std::vector<Command> &envelopeCommands() {
    static const std::vector<Command> cmds = {
        {"envelope",
         "enveloped messages: PKCS#7, GM SM2 and CMS",
         "saftool envelope seal [--cert FILE | --container NAME | --alg sm2|rsa]\n"
         "                      [--type pkcs7|sm2|cms] [--cipher sm4-ecb|sm4-cbc|sm1|3des]\n"
         "                      [--in FILE] [--out FILE] [--format der|pem]\n"
         "       saftool envelope open [--container NAME | --alg sm2|rsa] [--type pkcs7|sm2|cms]\n"
         "                      [--in FILE] [--out FILE] [--pin PIN]\n"
         "  seal              encrypts --in (default: standard input; 1 to 1879048192\n"
         "                    bytes, one library call) under a fresh key, encrypted in\n"
         "                    software for the recipient --cert FILE (DER or PEM), else\n"
         "                    the encryption certificate of --container / --alg.\n"
         "                    --type pkcs7 (RSA recipients, by issuer and serial number;\n"
         "                    the default for RSA), sm2 (GM enveloped data, SM2\n"
         "                    recipients; the default for SM2) or cms (by subject key\n"
         "                    identifier: RSA as OpenSSL's CMS, always triple DES; SM2\n"
         "                    in the GM structure).  --cipher: the content's cipher\n"
         "                    (sm1 only with a device that makes SM1 keys); by default\n"
         "                    one the library opens again: 3des for pkcs7 (it opens\n"
         "                    3des and sm1 there), sm4-ecb for sm2 (it opens the SM4\n"
         "                    identifier as SM4 ECB; 3des too), sm4-cbc for cms to SM2\n"
         "                    (3des too); a 1024-bit RSA recipient always gets 3des.\n"
         "                    --out the envelope (default: standard\n"
         "                    output), DER (the default) or PEM (\"PKCS7\", \"CMS\" for\n"
         "                    cms)\n"
         "  open              opens the envelope --in (DER or PEM, default: standard\n"
         "                    input) with the container's encryption key on the device\n"
         "                    (the first recipient's key is used) and writes the\n"
         "                    content to --out (default: standard output).  Without\n"
         "                    --type, GM envelopes (known by their content type) are\n"
         "                    tried as sm2, others as pkcs7, then both as cms\n" SAFTOOL_CONTAINER_HELP
             SAFTOOL_PIN_HELP,
         {"cert", "container", "alg", "type", "cipher", "in", "out", "format", "pin"},
         {},
         runEnvelope,
         1},
    };
    return cmds;
}

}  // namespace saftool
