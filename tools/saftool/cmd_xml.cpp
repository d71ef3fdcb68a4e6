// xml: enveloped XML signatures made on the device (sign), checked (verify)
// and read out (parse); seal: electronic seals read through their
// authorities' software (read, count).  The library takes a document in one
// call, so it is read whole.
#include <cstdio>
#include <cstdlib>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "help_text.h"
#include "library_limits.h"
#include "login.h"
#include "session.h"

namespace saftool {
namespace {

// Library lengths are 32-bit. The narrowing loses nothing for a document, since readDocument holds
// it to kMaxCallLen (1879048192), well under 4294967296.
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// The signer certificate the library carries in KeyInfo: at most this long.
constexpr size_t kMaxXmlCertLen = 3072;
// One wording serves both ends of the range: it is handed to readAll along with the upper limit,
// and readDocument uses it for an empty input.
const std::string kXmlLimit = "an XML document is 1 to " + std::to_string(kMaxCallLen) + " bytes (one library call)";

// Returns at least one byte, so callers can pass data() and size() to the library without a check
// for an empty document.
Bytes readDocument(const Options &o) {
    InputFile in(o.get("in"));
    Bytes xml = readAll(in, kMaxCallLen, kXmlLimit);
    if (xml.empty()) throw std::runtime_error(in.name() + " is empty: " + kXmlLimit);
    return xml;
}

// The container and the options are checked before the document is read, and the login comes last,
// so a wrong option or an oversized certificate ends the action before any login. The Login is
// declared after the session and container it is given, so it is destroyed before them.
int runXmlSign(const Options &o) {
    std::optional<KeyAlg> alg;
    // Without --alg this stays empty, and pickContainer gets no algorithm to choose by.
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Session s;
    Container c = pickContainer(s, o.get("container"), alg);
    if (c.signCert.empty()) throw std::runtime_error("container " + c.name + " has no signing certificate");
    // The limit is inclusive: 3072 bytes pass, 3073 are refused here with both numbers in the
    // message rather than by the library.
    if (c.signCert.size() > kMaxXmlCertLen)
        throw std::runtime_error("the signing certificate of " + c.name + " is " + std::to_string(c.signCert.size()) +
                                 " bytes: the library carries at most " + std::to_string(kMaxXmlCertLen));
    // SM3 stands for an SM2 container. The RSA branch below replaces it, so type is settled before
    // the signing call whichever key the container holds.
    SGD_UINT32 type = SGD_SM3;
    if (c.alg() == KeyAlg::Sm2) {
        // The option is refused rather than ignored, so nobody takes an SM2 signature for one made
        // with the hash they asked for.
        if (o.has("hash"))
            throw UsageError("--hash is for RSA containers (" + c.name + " is SM2: SM2 over SM3 with Z)");
    } else {
        const std::string h = o.get("hash", "sha256");
        if (h != "sha256" && h != "sha1") throw UsageError("--hash is sha256 or sha1");
        type = h == "sha1" ? SGD_SHA1 : SGD_SHA256;
    }
    Bytes xml = readDocument(o);
    Bytes name(c.name.begin(), c.name.end());
    Login login(s, c, o);
    // A length query signs on the device as well: give room enough instead,
    // and ask again only when the library says it needs more.
    Bytes out(xml.size() + c.signCert.size() * 2 + 8192);
    // At most two calls are made. A 10000-byte document with a 1000-byte certificate starts with
    // 10000 + 2000 + 8192 = 20192 bytes; if the library then reports 25000, the buffer grows to
    // that and the document is signed once more. A second refusal falls through to check.
    for (int attempt = 0;; ++attempt) {
        // len is capacity on the way in and the length used or needed on the way out, so it must
        // be set afresh from the buffer in each round.
        SGD_UINT32 len = len32(out.size());
        const uint32_t rv =
            SAF_Ext_XMLSign(s.handle(), 0, name.data(), len32(name.size()), 0, c.signCert.data(),
                            len32(c.signCert.size()), type, xml.data(), len32(xml.size()), out.data(), &len);
        // The error code alone does not mean a short buffer. Only a reported length above the
        // capacity just passed does, and any other SAR_IndataErr goes to check as a real failure.
        if (rv == SAR_IndataErr && len > out.size() && attempt == 0) {
            out.resize(len);
            continue;
        }
        check(rv, "SAF_Ext_XMLSign");
        out.resize(len);
        break;
    }
    // Reached only after a successful call, so a failed signing writes no output.
    writeOutput(o.get("out"), out, Format::Binary);
    return 0;
}

// Two result codes get an explanation in terms of the document; every other failure is left to
// check under the library's own code. The success line is printed only after all three tests.
int runXmlVerify(const Options &o) {
    Bytes xml = readDocument(o);
    Session s;
    const uint32_t rv = SAF_Ext_XMLVerify(s.handle(), 0, xml.data(), len32(xml.size()));
    if (rv == SAR_CertVerifyErr)
        throw SafError::explained("SAF_Ext_XMLVerify", rv,
                                  "the document's digest is not its DigestValue: it changed since it was signed");
    if (rv == SAR_IndataErr)
        throw SafError::explained("SAF_Ext_XMLVerify", rv,
                                  "not a signed document (an element of its Signature is missing, or it does not parse)");
    check(rv, "SAF_Ext_XMLVerify");
    std::printf("XML signature verified\n");
    return 0;
}

// The parts as SAF_Ext_XMLParse returns them. cert is still base64 text here and needs fromBase64
// before it can be used as DER; original holds the bytes that --signed-text-out writes.
struct Parsed {
    Bytes original, digest, signature, cert, digestMethod, signatureMethod;
};

// Calls the library twice: first with null buffers to learn the six lengths, then with buffers of
// those sizes to fill them. A document that does not parse is reported after the first call,
// before anything is allocated for the parts.
Parsed parseXml(Session &s, Bytes &xml) {
    Parsed p;
    // This order is the order of the output arguments in the call below. Swapping two entries
    // would put the values in the wrong fields without any error.
    Bytes *parts[] = {&p.original, &p.digest, &p.signature, &p.cert, &p.digestMethod, &p.signatureMethod};
    SGD_UINT32 lens[6] = {};
    auto call = [&](bool withBuffers) {
        for (int i = 0; i < 6; ++i) lens[i] = withBuffers ? len32(parts[i]->size()) : 0;
        // A part whose reported length was 0 is passed as null with length 0 in the second call
        // too, so an absent part simply stays empty.
        auto buf = [&](int i) { return withBuffers && !parts[i]->empty() ? parts[i]->data() : nullptr; };
        return SAF_Ext_XMLParse(s.handle(), 0, xml.data(), len32(xml.size()), buf(0), &lens[0], buf(1), &lens[1],
                                buf(2), &lens[2], buf(3), &lens[3], buf(4), &lens[4], buf(5), &lens[5]);
    };
    uint32_t rv = call(false);
    if (rv == SAR_IndataErr)
        throw SafError::explained("SAF_Ext_XMLParse", rv,
                                  "not a signed document (an element of its Signature is missing, or it does not parse)");
    check(rv, "SAF_Ext_XMLParse");
    for (int i = 0; i < 6; ++i) parts[i]->resize(lens[i]);
    check(call(true), "SAF_Ext_XMLParse");
    // The second call rewrites lens with what it actually stored, so each part is cut to that
    // length and carries no padding from the first estimate.
    for (int i = 0; i < 6; ++i) parts[i]->resize(lens[i]);
    return p;
}

// A byte vector has no terminating zero, so the parts need this copy before c_str() can go to
// printf.
std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Base64 in XML is often wrapped and indented, so line breaks, spaces and tabs are dropped before
// decoding. Other characters are kept and left for the decoder to judge.
Bytes fromBase64(const Bytes &b64) {
    std::string compact;
    for (uint8_t c : b64)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') compact.push_back(static_cast<char>(c));
    // Four characters decode to at most three bytes, so this is more than enough: 1000 characters
    // give at most 750 bytes in a buffer of 1004. The extra 4 keep the buffer from being empty
    // when the text was only whitespace.
    Bytes der(compact.size() + 4);
    SGD_UINT32 len = len32(der.size());
    check(SAF_Base64_Decode(reinterpret_cast<SGD_UCHAR *>(compact.data()), len32(compact.size()), der.data(), &len),
          "SAF_Base64_Decode");
    der.resize(len);
    return der;
}

// Nothing printed here has been verified. The values and the signed text are written before
// --cert-out is considered, so a document without a certificate still yields them before that
// option ends in an error.
int runXmlParse(const Options &o) {
    Bytes xml = readDocument(o);
    Session s;
    Parsed p = parseXml(s, xml);
    std::printf("signature-method     %s\n", text(p.signatureMethod).c_str());
    std::printf("digest-method        %s\n", text(p.digestMethod).c_str());
    std::printf("digest-value         %s\n", text(p.digest).c_str());
    std::printf("signature-value      %s\n", text(p.signature).c_str());
    // Decoded once and used for both the subject line and --cert-out; still empty below means the
    // document had no certificate.
    Bytes cert;
    if (!p.cert.empty()) {
        cert = fromBase64(p.cert);
        std::printf("signer-subject       %s\n", certificateText(s, cert, 7).c_str());
    }
    std::printf("signed-text          %zu bytes\n", p.original.size());
    if (auto f = o.get("signed-text-out")) writeOutput(f, p.original, Format::Binary);
    if (auto f = o.get("cert-out")) {
        if (cert.empty()) throw std::runtime_error("the document carries no certificate");
        writeOutput(f, cert, Format::Pem, "CERTIFICATE");
    }
    return 0;
}

// Each action lists just the options it takes; the xml entry in xmlCommands holds the union of
// these lists. The table is built on the first call and lives until the program ends, so returning
// a reference is sound.
const std::vector<Action> &xmlActions() {
    static const std::vector<Action> all = {
        {"sign", {"container", "alg", "hash", "in", "out", "pin"}, runXmlSign},
        {"verify", {"in"}, runXmlVerify},
        {"parse", {"in", "signed-text-out", "cert-out"}, runXmlParse},
    };
    return all;
}

int runXml(const Options &o) { return runAction("xml", xmlActions(), o); }

struct Provider {
    const char *name;
    SGD_UINT32 id;
};
constexpr Provider kProviders[] = {
    {"netca", SAF_SEAL_PROVIDER_NETCA}, {"bjca", SAF_SEAL_PROVIDER_BJCA}, {"szca", SAF_SEAL_PROVIDER_SZCA}};

// The match is exact and case-sensitive: "netca" is found, "NETCA" is a usage error.
SGD_UINT32 parseProvider(const std::string &name) {
    for (const Provider &p : kProviders)
        if (name == p.name) return p.id;
    throw UsageError("--provider is netca, bjca or szca");
}

// The option checks come before the session is opened. The presence test on --provider must stay
// first, because the value is dereferenced right after it and again in the error message.
int runSealRead(const Options &o) {
    if (!o.has("provider")) throw UsageError("--provider netca|bjca|szca is required");
    const SGD_UINT32 provider = parseProvider(*o.get("provider"));
    SGD_UINT32 index = 0;
    if (auto i = o.get("index")) {
        char *end = nullptr;
        const unsigned long n = std::strtoul(i->c_str(), &end, 10);
        // "12x" fails because end stops at the x. "-1" needs its own test, since strtoul accepts a
        // minus sign and wraps the value. Where unsigned long has 64 bits, 4294967296 fails the
        // range test, so the cast below cannot cut the number.
        if (*end != '\0' || (*i)[0] == '-' || n > 0xFFFFFFFFul) throw UsageError("--index is a number");
        index = static_cast<SGD_UINT32>(n);
    }
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Session s;
    // The SZCA seal is a file in the container's application: every
    // provider takes a container name.
    Container c = pickContainer(s, o.get("container"), alg);
    Bytes name(c.name.begin(), c.name.end());
    Bytes out(64 * 1024);
    // The same single retry as in runXmlSign: 64 KiB is tried first, and a longer seal is read
    // again at the length the library reported.
    for (int attempt = 0;; ++attempt) {
        SGD_UINT32 len = len32(out.size());
        const uint32_t rv =
            SAF_ReadStampData(s.handle(), name.data(), len32(name.size()), provider, index, out.data(), &len);
        if (rv == SAR_IndataErr && len > out.size() && attempt == 0) {
            out.resize(len);
            continue;
        }
        if (rv == SAR_TspRequestErr)
            throw SafError::explained("SAF_ReadStampData", rv,
                                      "no seal could be read through the " + *o.get("provider") +
                                          " software (absent, no key or no seal; bjca is never available here; the "
                                          "library's log says more)");
        check(rv, "SAF_ReadStampData");
        out.resize(len);
        break;
    }
    writeOutput(o.get("out"), out, o.flag("hex") ? Format::Hex : Format::Binary);
    return 0;
}

// The parameter is unnamed because count takes no options; it is there to fit the action table's
// function type.
int runSealCount(const Options &) {
    Session s;
    SGD_UINT32 n = 0;
    const uint32_t rv = SAF_SealGetCount(s.handle(), 0, &n);
    if (rv == SAR_TspResponseErr)
        throw SafError::explained("SAF_SealGetCount", rv,
                                  "no NETCA key with seals (none present, more than one, or no seal)");
    check(rv, "SAF_SealGetCount");
    std::printf("%u\n", n);
    return 0;
}

const std::vector<Action> &sealActions() {
    static const std::vector<Action> all = {
        {"read", {"provider", "index", "container", "alg", "out", "hex"}, runSealRead},
        {"count", {}, runSealCount},
    };
    return all;
}

int runSeal(const Options &o) { return runAction("seal", sealActions(), o); }

}  // namespace

// Each entry's option sets cover all of its actions together, and the narrower choice per action
// is made by the tables above. hex stands among the flags, as it takes no value.
const std::vector<Command> &xmlCommands() {
    static const std::vector<Command> cmds = {
        {"xml",
         "enveloped XML signatures: sign, verify, parse",
         "saftool xml sign [--container NAME | --alg sm2|rsa] [--hash sha256|sha1] [--in FILE]\n"
         "                 [--out FILE] [--pin PIN]\n"
         "       saftool xml verify [--in FILE]\n"
         "       saftool xml parse [--in FILE] [--signed-text-out FILE] [--cert-out FILE]\n"
         "  Documents (--in, default: standard input) are 1 to 1879048192 bytes (one\n"
         "  library call), parsed without network or file access (external entities\n"
         "  are refused).\n"
         "  sign              appends an enveloped Signature to the root element,\n"
         "                    signed on the device: SM2 over SM3 with Z (the signer ID\n"
         "                    1234567812345678) for an SM2 container, RSA-SHA256 (or\n"
         "                    --hash sha1) for an RSA one; the signing certificate (at\n"
         "                    most 3072 bytes) goes in KeyInfo.  --out the signed\n"
         "                    document (default: standard output)\n"
         "  verify            checks the document's digest and its signature with the\n"
         "                    certificate in its KeyInfo (which is not itself\n"
         "                    validated).  Exit code 0 when both hold\n"
         "  parse             shows the Signature's methods and values and the signer,\n"
         "                    checking nothing; --signed-text-out writes the canonical\n"
         "                    document without its Signature (what the digest is over),\n"
         "                    --cert-out the signer's certificate (PEM)\n" SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP,
         {"container", "alg", "hash", "in", "out", "pin", "signed-text-out", "cert-out"},
         {},
         runXml,
         1},
        {"seal",
         "electronic seals read through their authorities' software",
         "saftool seal read --provider netca|bjca|szca [--index N] [--container NAME | --alg sm2|rsa]\n"
         "                  [--out FILE] [--hex]\n"
         "       saftool seal count\n"
         "  read              the data of one seal as the authority's software gives it\n"
         "                    (not interpreted): netca, seal --index N (default 0) of\n"
         "                    the one NETCA key present (libNetca_SignSeal.so); bjca,\n"
         "                    never available on this platform; szca, the SZSEAL_ file\n"
         "                    of the container's application when the last device in\n"
         "                    the device history is of type 304, else the token object\n"
         "                    \"101\" of libSZCAEkey3003CSP11.so.  --out (default:\n"
         "                    standard output) binary, or hexadecimal with --hex.\n"
         "                    Without that software: 0x02000604\n"
         "  count             the number of seals on the one NETCA key present\n" SAFTOOL_CONTAINER_HELP,
         {"provider", "index", "container", "alg", "out"},
         {"hex"},
         runSeal,
         1},
    };
    return cmds;
}

}  // namespace saftool
