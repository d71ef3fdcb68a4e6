// Shared helpers of the XML-signature tests: the peers that check what the
// library writes (xmllint --c14n for canonical forms, OpenSSL for digests
// and signatures), text edits of documents, and the parse export's fields.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "saf.h"
#include "support/test_env.h"

namespace xml_test {

using Bytes = std::vector<uint8_t>;

inline const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
inline const std::string kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline const std::string kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline const std::string kSignerId = "1234567812345678";

inline uint8_t *u(const std::string &s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s.data())); }
inline SGD_UINT32 len(const std::string &s) { return static_cast<SGD_UINT32>(s.size()); }

inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline void writeText(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Canonical XML 1.0 of `xml` without comments, by xmllint.  `xmllint
// --c14n` keeps comments; in a canonical form "<" only ever begins markup,
// so cutting every "<!--" ... "-->" out of it gives the form without
// comments exactly (for comments inside the root element, as the test
// documents have them; one outside would also take a line break).
inline std::string xmllintC14n(const std::string &dir, const std::string &xml) {
    const std::string in = dir + "/c14n-in.xml";
    writeText(in, xml);
    std::string out;
    EXPECT_EQ(tevo::test::runCommand("xmllint --c14n " + quote(in), &out), 0) << xml;
    for (size_t at; (at = out.find("<!--")) != std::string::npos;) {
        const size_t end = out.find("-->", at);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos) break;
        out.erase(at, end + 3 - at);
    }
    return out;
}

// Base64 (one line) with OpenSSL's encoder.
inline std::string base64(const Bytes &b) {
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(n);
    return out;
}

inline Bytes digestOf(const EVP_MD *md, const std::string &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

// Z of GM/T 0003 for an SM2 key and the signer ID, computed from the curve
// OpenSSL knows: SM3(ENTL ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA).
inline Bytes sm2Z(const tevo::pki::Key &key) {
    EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_sm2);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    EC_GROUP_get_curve(g, p, a, b, ctx);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x, y, ctx);
    std::string in;
    const size_t bits = kSignerId.size() * 8;
    in += static_cast<char>(bits >> 8);
    in += static_cast<char>(bits & 0xFF);
    in += kSignerId;
    for (BIGNUM *v : {a, b, x, y}) {
        std::string f(32, '\0');
        BN_bn2binpad(v, reinterpret_cast<unsigned char *>(f.data()), 32);
        in += f;
    }
    const tevo::pki::Sm2RawKey raw = key.sm2Raw();
    in.append(reinterpret_cast<const char *>(raw.x.data()), 32);
    in.append(reinterpret_cast<const char *>(raw.y.data()), 32);
    for (BIGNUM *v : {p, a, b, x, y}) BN_free(v);
    BN_CTX_free(ctx);
    EC_GROUP_free(g);
    return digestOf(EVP_sm3(), in);
}

// The document digest the format asks for: SM3(Z ‖ data) for SM2 keys,
// SHA-1 or SHA-256 of the data otherwise.
inline Bytes documentDigest(SGD_UINT32 alg, const tevo::pki::Key &key, const std::string &data) {
    if (alg == 1) {
        const Bytes z = sm2Z(key);
        return digestOf(EVP_sm3(), std::string(z.begin(), z.end()) + data);
    }
    return digestOf(alg == 2 ? EVP_sha1() : EVP_sha256(), data);
}

// The standalone SignedInfo document, written out by hand: with `pretty`,
// with line breaks and indentation between its elements (as a Signature
// embedded in a document may have them), else without.
inline std::string signedInfoText(const std::string &sigUri, const std::string &digestUri,
                                  const std::string &digestValue, bool withXmlns = true, bool pretty = false) {
    const std::string nl = pretty ? "\n  " : "";
    return "<SignedInfo" + (withXmlns ? " xmlns=\"" + kDsig + "\"" : std::string()) + ">" + nl +
           "<CanonicalizationMethod Algorithm=\"" + kExcC14n + "\"/>" + nl + "<SignatureMethod Algorithm=\"" +
           sigUri + "\"/>" + nl + "<Reference URI=\"\">" + nl + "<Transforms>" + nl + "<Transform Algorithm=\"" +
           kExcC14n + "\"/>" + nl + "<Transform Algorithm=\"" + kEnveloped + "\"/>" + nl + "</Transforms>" + nl +
           "<DigestMethod Algorithm=\"" + digestUri + "\"/>" + nl + "<DigestValue>" + digestValue +
           "</DigestValue>" + nl + "</Reference>" + (pretty ? "\n" : "") + "</SignedInfo>";
}

// One algorithm of the format: the code, the key type, the URIs and the
// options of `openssl dgst` for its signature.
struct Variant {
    const char *name;
    SGD_UINT32 alg;
    tevo::pki::KeyType type;
    const char *signatureUri;
    const char *digestUri;
    const char *dgstOptions;
    SGD_UINT32 badSignature;  // what a changed SignatureValue gives
};

inline const Variant kVariants[] = {
    {"SM2-SM3", 1, tevo::pki::KeyType::Sm2, "http://www.w3.org/2001/04/xmldsig-more#sm2-sm3",
     "http://www.w3.org/2001/04/xmlenc#sm3", "-sm3 -sigopt distid:1234567812345678", SAR_Sm2VerifyErr},
    {"RSA-SHA1", 2, tevo::pki::KeyType::Rsa, "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
     "http://www.w3.org/2000/09/xmldsig#sha1", "-sha1", SAR_HashNotEqualErr},
    {"RSA-SHA256", 4, tevo::pki::KeyType::Rsa, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
     "http://www.w3.org/2001/04/xmlenc#sha256", "-sha256", SAR_HashNotEqualErr},
};

// A document with what canonicalisation changes: an XML declaration and a
// DOCTYPE with an internal entity and a default attribute, namespaces (one
// declared and never used), attributes out of order, a comment, a CDATA
// section, character references and an empty element.
inline const std::string kRichDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE order [\n<!ENTITY co \"Tevo &#38;amp; Co\">\n<!ATTLIST item unit CDATA \"pcs\">\n]>\n"
    "<order xmlns=\"urn:orders\" xmlns:unused=\"urn:unused\" xmlns:p=\"urn:p\" id=\"7\" currency='CNY'>\n"
    "  <!-- the buyer's note -->\n"
    "  <item sku=\"A-1\" qty=\"2\" p:tax=\"13\">&co; &#x4E2D;&#25991; <![CDATA[<raw> & more]]></item>\n"
    "  <p:empty/>\r\n"
    "</order>\n";

// `openssl dgst <options> -verify` of `sig` over `data` with `key`.
inline bool opensslVerifies(const std::string &dir, const tevo::pki::Key &key, const std::string &options,
                            const std::string &data, const Bytes &sig) {
    const std::string pub = dir + "/pub.pem", sigFile = dir + "/sig.bin", in = dir + "/signed.bin";
    writeText(pub, key.publicPem());
    writeText(sigFile, std::string(sig.begin(), sig.end()));
    writeText(in, data);
    std::string out;
    const int rc = tevo::test::runCommand("openssl dgst " + options + " -verify " + quote(pub) + " -signature " +
                                              quote(sigFile) + " " + quote(in) + " 2>&1",
                                          &out);
    return rc == 0 && out.find("Verified OK") != std::string::npos;
}

// `openssl dgst <options> -sign` of `data` with `key`.
inline Bytes opensslSign(const std::string &dir, const tevo::pki::Key &key, const std::string &options,
                         const std::string &data) {
    const std::string priv = dir + "/priv.pem", sigFile = dir + "/sig.bin", in = dir + "/tosign.bin";
    writeText(priv, key.privatePem());
    writeText(in, data);
    std::string out;
    EXPECT_EQ(tevo::test::runCommand("openssl dgst " + options + " -sign " + quote(priv) + " -out " +
                                         quote(sigFile) + " " + quote(in) + " 2>&1",
                                     &out),
              0)
        << out;
    const std::string s = readText(sigFile);
    return Bytes(s.begin(), s.end());
}

inline Bytes unbase64(const std::string &text) {
    Bytes out(text.size() / 4 * 3 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Replaces the first `from` in `s` (which must be there).
inline std::string replaced(std::string s, const std::string &from, const std::string &to) {
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// The text between `open` and `close` (first occurrence).
inline std::string between(const std::string &s, const std::string &open, const std::string &close) {
    const size_t a = s.find(open);
    if (a == std::string::npos) return {};
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

// With $TEVO_XML_SEED_DIR set, the tests leave their documents there: the
// starting inputs of the XML fuzz targets (fuzz/corpus/xml_verify,
// xml_parse).
inline void keepAsSeed(const std::string &name, const std::string &xml) {
    std::string file = name;
    for (char &c : file)
        if (c == ' ') c = '_';
    if (const char *dir = std::getenv("TEVO_XML_SEED_DIR")) writeText(std::string(dir) + "/" + file + ".xml", xml);
}

// The six fields of SAF_Ext_XMLParse.
struct Parsed {
    std::string original, digestValue, signatureValue, certificate, digestMethod, signatureMethod;
};

// Length query for every field, then buffers of exactly the reported sizes.
inline SGD_UINT32 parse(SGD_HANDLE h, const std::string &xml, Parsed *p) {
    SGD_UINT32 l[6] = {};
    SGD_UINT32 rv = SAF_Ext_XMLParse(h, 0, u(xml), len(xml), nullptr, &l[0], nullptr, &l[1], nullptr, &l[2], nullptr,
                                     &l[3], nullptr, &l[4], nullptr, &l[5]);
    if (rv != SAR_Ok) return rv;
    std::string *f[6] = {&p->original,    &p->digestValue,  &p->signatureValue,
                         &p->certificate, &p->digestMethod, &p->signatureMethod};
    for (int i = 0; i < 6; ++i) f[i]->assign(l[i], '\0');
    return SAF_Ext_XMLParse(h, 0, u(xml), len(xml), u(*f[0]), &l[0], u(*f[1]), &l[1], u(*f[2]), &l[2], u(*f[3]),
                            &l[3], u(*f[4]), &l[4], u(*f[5]), &l[5]);
}

}  // namespace xml_test
