// tevo_fuzz_seeds OUT: writes the starting corpora of the fuzz targets into
// OUT/<target>/ from fresh test-PKI material (tests/pki): SM2 and RSA chains,
// CRLs, signatures, SM2 ciphertexts and enveloped keys, configurations and
// Base64 texts.  The files under fuzz/corpus/ come from it:
//   build/bin/tevo_fuzz_seeds fuzz/corpus
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_util.h"
#include "pki/test_pki.h"

using namespace tevo::pki;
using tevo::fuzz::joinParts;

namespace {

// The output root that write() puts the target directories under; main sets it before it calls
// run().
std::filesystem::path gOut;

// Stores one seed as OUT/target/name, creating the directory when it is absent and replacing an
// older file of that name. The target string has to match the fuzz target whose input format the
// bytes follow.
void write(const std::string &target, const std::string &name, const Bytes &bytes) {
    const std::filesystem::path dir = gOut / target;
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in the failed state too, so this one test covers both the
    // open and the write.
    if (!f) throw PkiError("cannot write " + (dir / name).string());
}
void write(const std::string &target, const std::string &name, const std::string &text) {
    write(target, name, Bytes(text.begin(), text.end()));
}

// ---- DER by hand -----------------------------------------------------------
Bytes tlv(uint8_t tag, const Bytes &content) {
    // The length takes the shortest DER form: 12 bytes give 0C, 200 give 81 C8, 300 give 82 01 2C.
    // Content must stay below 0x10000 bytes, since the longest form here has two length bytes.
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes seq(const std::vector<Bytes> &items) {
    Bytes content;
    for (const Bytes &i : items) content.insert(content.end(), i.begin(), i.end());
    return tlv(0x30, content);
}
// Makes the minimal DER INTEGER of an unsigned big-endian value. Leading zeros go first, but one
// byte stays so that zero is 02 01 00. A zero is then put back if the top bit is set, because the
// number would otherwise read as negative: 00 00 9A becomes 02 02 00 9A.
Bytes integer(const uint8_t *value, size_t n) {
    while (n > 1 && *value == 0) {
        ++value;
        --n;
    }
    Bytes content(value, value + n);
    if (content.empty() || (content[0] & 0x80)) content.insert(content.begin(), 0x00);
    return tlv(0x02, content);
}
Bytes octets(const uint8_t *value, size_t n) { return tlv(0x04, Bytes(value, value + n)); }
// The leading zero is the BIT STRING's count of unused bits, so the content is whole bytes.
Bytes bits(const Bytes &content) {
    Bytes c{0x00};
    c.insert(c.end(), content.begin(), content.end());
    return tlv(0x03, c);
}
// Returns the complete OBJECT IDENTIFIER element, tag and length included, so callers put it into
// seq() without another tlv(). The 1 makes OBJ_txt2obj take dotted numbers only, not names.
Bytes oid(const char *dotted) {
    ASN1_OBJECT *o = OBJ_txt2obj(dotted, 1);
    Bytes der(static_cast<size_t>(i2d_ASN1_OBJECT(o, nullptr)));
    // i2d_ASN1_OBJECT moves the pointer it is given past the written bytes, hence a separate
    // variable. The call before it, with a null pointer, only measures.
    unsigned char *p = der.data();
    i2d_ASN1_OBJECT(o, &p);
    ASN1_OBJECT_free(o);
    return der;
}
Bytes derString(uint8_t tag, const std::string &s) { return tlv(tag, Bytes(s.begin(), s.end())); }

// The extnValue OpenSSL makes from a configuration text.
Bytes extValue(int nid, const char *conf) {
    // No issuer, subject or configuration database is attached, so conf must be complete in
    // itself: values derived from a certificate or kept in another section cannot be resolved.
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_ctx_nodb(&ctx);
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, conf);
    if (!ext) throw PkiError(std::string("X509V3_EXT_nconf_nid: ") + conf);
    // The octet string still belongs to ext, so its bytes are copied out before ext is freed.
    const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(ext);
    Bytes out(ASN1_STRING_get0_data(v), ASN1_STRING_get0_data(v) + ASN1_STRING_length(v));
    X509_EXTENSION_free(ext);
    return out;
}

// ---- Signatures and ciphertexts ----------------------------------------------
Bytes sign(const Key &key, const EVP_MD *md, const Bytes &data) {
    // Hashes data with md and signs the result. An empty sig marks failure, which lets the context
    // be freed on one path before the exception is thrown.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t n = 0;
    Bytes sig;
    if (ctx && EVP_DigestSignInit(ctx, nullptr, md, nullptr, key.get()) == 1 &&
        EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size()) == 1) {
        // The first EVP_DigestSign call reports the largest possible size; the second sets n to
        // the real one, so the buffer is cut again afterwards.
        sig.resize(n);
        if (EVP_DigestSign(ctx, sig.data(), &n, data.data(), data.size()) == 1) sig.resize(n);
        else sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    if (sig.empty()) throw PkiError("EVP_DigestSign");
    return sig;
}

// SM2 signature (DER) over the 32-byte value e itself.
Bytes sm2SignDigest(const Key &key, const Bytes &e) {
    // No digest is set on the context, so e goes into the signature as it is and the caller must
    // have hashed already. The DER result can be shorter than the size first reported, because r
    // and s vary in length.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    size_t n = 0;
    Bytes sig;
    if (ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_sign(ctx, nullptr, &n, e.data(), e.size()) == 1) {
        sig.resize(n);
        if (EVP_PKEY_sign(ctx, sig.data(), &n, e.data(), e.size()) == 1) sig.resize(n);
        else sig.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    if (sig.empty()) throw PkiError("EVP_PKEY_sign");
    return sig;
}

Bytes digest(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) != 1) throw PkiError("EVP_Digest");
    out.resize(n);
    return out;
}

// r || s of a DER SM2 signature, 32 bytes each.
Bytes rawSignature(const Bytes &der) {
    // d2i_ECDSA_SIG advances p, so der itself is left alone. r and s stay owned by sig and are
    // written out before it is freed.
    const unsigned char *p = der.data();
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (!sig) throw PkiError("d2i_ECDSA_SIG");
    Bytes out(64);
    // Padding on the left keeps the halves at fixed places: an r of 31 significant bytes gets one
    // leading zero, and s still starts at offset 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + 32, 32);
    ECDSA_SIG_free(sig);
    return out;
}

// The parts of a device-form SM2 ciphertext.
struct Sm2Cipher {
    // One ciphertext held in device form, from which the other two encodings are derived. Each
    // coordinate field is 64 bytes wide with the 32-byte SM2 value in its second half, hence the +
    // 32 offsets. The pointer from b() is valid only while blob exists and is not resized.
    Bytes blob;  // ECCCIPHERBLOB, header and CipherLen bytes
    const ECCCIPHERBLOB *b() const { return reinterpret_cast<const ECCCIPHERBLOB *>(blob.data()); }
    // SEQUENCE of x, y, hash and ciphertext. The coordinates pass through integer(), so their
    // encoded length varies with leading zeros and the top bit.
    Bytes der() const {
        return seq({integer(b()->XCoordinate + 32, 32), integer(b()->YCoordinate + 32, 32), octets(b()->HASH, 32),
                    octets(b()->Cipher, b()->CipherLen)});
    }
    // Plain concatenation 04, x, y, hash, ciphertext: 1 + 32 + 32 + 32 = 97 bytes before the
    // CipherLen bytes.
    Bytes raw04() const {
        Bytes r{0x04};
        r.insert(r.end(), b()->XCoordinate + 32, b()->XCoordinate + 64);
        r.insert(r.end(), b()->YCoordinate + 32, b()->YCoordinate + 64);
        r.insert(r.end(), b()->HASH, b()->HASH + 32);
        r.insert(r.end(), b()->Cipher, b()->Cipher + b()->CipherLen);
        return r;
    }
};

// Builds algorithm, wrapped symmetric key, public point and encrypted private key, in that order.
// The same 16-byte key is wrapped for the recipient and used to encrypt the private key, which
// ties the two parts together. symAlgOid only fills the algorithm field; the encryption is SM4 ECB
// for whatever OID is passed.
Bytes envelopedKey(const char *symAlgOid, const Key &recipient, const Key &pair) {
    const Sm2Cipher wrapped{sm2EncryptToBlob(recipient, Bytes(16, 0x5A))};
    const Sm2RawKey raw = pair.sm2Raw();
    // The private value sits behind 32 zero bytes, the same right-aligned layout as the 64-byte
    // coordinate fields.
    Bytes privateField(32, 0);
    privateField.insert(privateField.end(), raw.d.begin(), raw.d.end());
    return seq({seq({oid(symAlgOid), {0x05, 0x00}}), wrapped.der(), bits(pair.sm2PublicPoint()),
                bits(sm4EcbEncrypt(Bytes(16, 0x5A), privateField, false))});
}

std::string base64(const Bytes &der, bool lines) {
    // EVP_EncodeBlock also writes a terminating zero, which the + 1 makes room for and the
    // returned count leaves out.
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), der.data(), static_cast<int>(der.size()));
    out.resize(static_cast<size_t>(n));
    if (!lines) return out;
    std::string wrapped;
    // The last line gets its line feed too, even when short: 100 bytes make 136 characters, in
    // lines of 64, 64 and 8.
    for (size_t i = 0; i < out.size(); i += 64) wrapped += out.substr(i, 64) + "\n";
    return wrapped;
}

// Stored seeds are replayed long after they were made, so all four certificates of the chain get a
// wide validity period that keeps expiry from hiding the later checks.
ChainOptions longLived(KeyType type) {
    ChainOptions o = ChainOptions::defaultsFor(type, "Tevo Fuzz");
    for (CertOptions *c : {&o.root, &o.ca, &o.user, &o.userEnc}) {
        c->notBefore = atUtc(2020, 1, 1);
        c->notAfter = atUtc(2099, 12, 31);
    }
    return o;
}

// Keys are generated anew on each run, so the seeds differ in bytes from run to run but keep their
// structure. Some values are shared between targets, such as richCert, sm2Crl, sm2Sig and envSm4.
void run() {
    const Chain sm2 = makeChain(longLived(KeyType::Sm2));
    const Chain rsa = makeChain(longLived(KeyType::Rsa));
    const Bytes message = {'s', 'e', 'e', 'd', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e'};

    // Certificates with every kind of information.
    CertOptions rich = longLived(KeyType::Sm2).user;
    // The subject mixes four string types and repeats CN, so that reading a name meets different
    // encodings and more than one value for an attribute.
    rich.subject = Name{{"C", "CN", StringType::Printable}, {"O", "Tevo Fuzz", StringType::Utf8},
                        {"OU", "Seeds", StringType::Utf8},   {"CN", "\xE5\xBC\xA0\xE4\xB8\x89", StringType::Bmp},
                        {"CN", "second", StringType::Utf8},  {"emailAddress", "seed@example.cn", StringType::Ia5}};
    // Values are the extnValue contents. Those written as bytes must have lengths that add up: the
    // usage period has 15 date characters (0F), and with its own tag and length 17 (11). Two of
    // the dotted OIDs at the end are among those the cert_info target asks for by OID.
    rich.extensions = {
        {"privateKeyUsagePeriod", {0x30, 0x11, 0x80, 0x0F, '2', '0', '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'}},
        {"certificatePolicies", {0x30, 0x0A, 0x30, 0x08, 0x06, 0x06, 0x2A, 0x81, 0x1C, 0x01, 0x02, 0x03}},  // 1.2.156.1.2.3
        {"policyMappings", extValue(NID_policy_mappings, "1.2.3.4:1.2.3.5")},
        {"policyConstraints", extValue(NID_policy_constraints, "requireExplicitPolicy:0")},
        {"extendedKeyUsage", extValue(NID_ext_key_usage, "clientAuth,emailProtection")},
        {"crlDistributionPoints", extValue(NID_crl_distribution_points, "URI:http://crl.example.cn/ca.crl")},
        {"nsCertType", extValue(NID_netscape_cert_type, "client,email")},
        {"1.2.86.11.7.1", derString(0x13, "ID-NUMBER-1")},
        {"1.2.156.10260.4.1.4", derString(0x0C, "ORG-CODE")},
        {"1.2.86.21.1.3", derString(0x13, "0123456789")},
    };
    const Certificate richCert = issue(Key::generateSm2(), sm2.ca, sm2.caKey, rich);
    // The opposite case: self-signed, no key identifiers, one name attribute and a validity that
    // ended in 2002, so lookups of absent items are reached.
    CertOptions bare;
    bare.subject = Name::common("Bare");
    bare.subjectKeyId = false;
    bare.authorityKeyId = false;
    bare.notBefore = atUtc(2001, 1, 1);
    bare.notAfter = atUtc(2002, 1, 1);
    const Certificate bareCert = selfSigned(Key::generateSm2(), bare);
    // cert_info takes its whole input as the certificate, so these are written without joinParts
    // lengths.
    write("cert_info", "sm2_root.der", sm2.root.der());
    write("cert_info", "sm2_user_rich.der", richCert.der());
    write("cert_info", "rsa_user.der", rsa.user.der());
    write("cert_info", "sm2_bare_expired.der", bareCert.der());

    // Signatures by certificate: certificate | data | signature.
    const Bytes e = sm2MessageDigest(sm2.userKey, message);
    const Bytes sm2Sig = sm2SignDigest(sm2.userKey, e);
    // For SM2 the data part is the digest e, not the message. This seed and the next carry the
    // same signature, as DER and as r || s.
    write("verify_sign_by_cert", "sm2_der", joinParts({sm2.user.der(), e, sm2Sig}));
    write("verify_sign_by_cert", "sm2_raw", joinParts({sm2.user.der(), e, rawSignature(sm2Sig)}));
    const Bytes rsaSig256 = sign(rsa.userKey, EVP_sha256(), message);
    write("verify_sign_by_cert", "rsa_sha256", joinParts({rsa.user.der(), message, rsaSig256}));
    write("verify_sign_by_cert", "rsa_sha1", joinParts({rsa.user.der(), message, sign(rsa.userKey, EVP_sha1(), message)}));
    // The same RSA signature again, now with the 32-byte digest as data in place of the message.
    write("verify_sign_by_cert", "rsa_sha256_digest",
          joinParts({rsa.user.der(), digest(EVP_sha256(), message), rsaSig256}));

    // Chains and CRLs: user | CA | root | CRL.
    CrlOptions others;
    others.revoked.push_back({serialFromU64(0x1234), atUtc(2021, 1, 1), CRL_REASON_KEY_COMPROMISE});
    // Copied after the first entry was added, so this list holds serial 0x1234 as well as the
    // user's own. The user's entry has no reason code, which gives both kinds of entry.
    CrlOptions revoked = others;
    revoked.revoked.push_back({sm2.user.serial(), atUtc(2021, 1, 1), std::nullopt});
    const Crl sm2Crl = makeCrl(sm2.ca, sm2.caKey, others);
    write("verify_certificate", "sm2_chain",
          joinParts({sm2.user.der(), sm2.ca.der(), sm2.root.der(), sm2Crl.der()}));
    // Only the CRL part differs from sm2_chain, so the two seeds part where revocation is looked
    // up.
    write("verify_certificate", "sm2_chain_revoked",
          joinParts({sm2.user.der(), sm2.ca.der(), sm2.root.der(), makeCrl(sm2.ca, sm2.caKey, revoked).der()}));
    write("verify_certificate", "rsa_chain",
          joinParts({rsa.user.der(), rsa.ca.der(), rsa.root.der(), makeCrl(rsa.ca, rsa.caKey, others).der()}));

    // SM2 conversions.
    const Sm2Cipher cipher{sm2EncryptToBlob(sm2.userEncKey, message)};
    // One ciphertext in its three encodings: DER, the concatenation starting with 04, and the
    // device structure with its header.
    write("sm2_convert", "cipher_der", cipher.der());
    write("sm2_convert", "cipher_raw04", cipher.raw04());
    write("sm2_convert", "cipher_blob", cipher.blob);
    write("sm2_convert", "sig_der", sm2Sig);
    write("sm2_convert", "sig_raw", rawSignature(sm2Sig));

    // Enveloped keys.
    const Bytes envSm4 = envelopedKey("1.2.156.10197.1.104", sm2.userKey, Key::generateSm2());
    write("sm2_enveloped_key", "sm4.der", envSm4);
    // Differs from sm4.der in the algorithm OID, apart from the fresh key pair and wrapping.
    write("sm2_enveloped_key", "sm1.der", envelopedKey("1.2.156.10197.1.102", sm2.userKey, Key::generateSm2()));

    // The DER reader.
    write("der_cursor", "cert.der", richCert.der());
    write("der_cursor", "crl.der", sm2Crl.der());
    write("der_cursor", "enveloped_key.der", envSm4);

    // Configurations.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
    // One driver and no certificates: a small valid start for mutations.
    write("config_parse", "minimal.xml",
          head + "  <deviceLibNum>1</deviceLibNum>\n"
                 "  <deviceLib1 flag=\"1\" ca=\"0\">/usr/local/lib/libsoftskf.so</deviceLib1>\n</config>\n");
    // Covers the optional parts: blanks and line breaks inside element texts, a certificate in
    // 64-character lines and one on a single line, and a CA2 whose four characters decode to just
    // three bytes, too short for a certificate.
    write("config_parse", "full.xml",
          head + "  <deviceLibNum>3</deviceLibNum>\n"
                 "  <deviceLib1 flag=\"80\" ca=\"3\" mc=\"12\">libtevo_skf_scan.so</deviceLib1>\n"
                 "  <deviceLib2 flag=\"200\" ca=\"0\">/opt/Key Vendor/lib skf.so</deviceLib2>\n"
                 "  <deviceLib3 flag=\"4\" ca=\"1\">  libthird.so\n</deviceLib3>\n"
                 "  <rootCANum>1</rootCANum>\n  <rootCA1>\n" + base64(sm2.root.der(), true) + "</rootCA1>\n"
                 "  <CANum>2</CANum>\n  <CA1>" + base64(sm2.ca.der(), false) + "</CA1>\n  <CA2>QUJD</CA2>\n"
                 "  <crlFileName>revoked list.crl</crlFileName>\n</config>\n");
    // No drivers, only timestamp settings. The endpoint contains a blank, which the config_parse
    // target expects to be removed, and the URL contains bytes outside ASCII.
    write("config_parse", "timestamp.xml",
          head + "  <deviceLibNum>0</deviceLibNum>\n"
                 "  <tsp_endpoint>http://tsa.example.test:8080/gm tsp</tsp_endpoint>\n"
                 "  <tsp_timeout>30</tsp_timeout>\n"
                 "  <ts_url>http://ts.example.test/\xE6\x97\xB6\xE9\x97\xB4</ts_url>\n"
                 "  <ts_username>alice</ts_username>\n  <ts_password>s3cret</ts_password>\n</config>\n");

    // Base64 texts (the streaming target's first byte picks its piece sizes).
    write("base64_decode", "one_line.txt", base64(sm2.root.der(), false));
    write("base64_decode", "lines.txt", base64(sm2.root.der(), true));
    write("base64_decode", "short.txt", std::string("YWJj"));
    // Two padding characters and a CR LF ending: one decoded byte.
    write("base64_decode", "padded.txt", std::string("YQ==\r\n"));
    // The target uses 1 + first byte % 97 as piece size, so 06 gives 7, 3F (63) gives 64 and 00
    // gives 1.
    write("base64_stream", "lines_by_7", std::string(1, '\x06') + base64(sm2.root.der(), true));
    write("base64_stream", "one_line_by_64", std::string(1, '\x3F') + base64(message, false));
    // The zero byte needs the count constructor: a literal starting with it would end there and
    // give an empty string.
    write("base64_stream", "padded_by_1", std::string(1, '\x00') + "YWI=\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tevo_fuzz_seeds OUT\n");
        return 2;
    }
    gOut = argv[1];
    // Errors thrown by the helpers or by std::filesystem end the run with exit code 1; seeds
    // written before that stay in place.
    try {
        run();
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "tevo_fuzz_seeds: %s\n", ex.what());
        return 1;
    }
    return 0;
}
