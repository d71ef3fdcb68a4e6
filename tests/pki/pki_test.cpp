// The test PKI checked against OpenSSL, library and command line, as the
// independent peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <openssl/x509v3.h>

#include "pki/chain.h"
#include "pki/crl.h"
#include "pki/key_envelope.h"
#include "support/test_env.h"

using namespace tevo::pki;
using tevo::test::makeTempDir;
using tevo::test::runCommand;
using tevo::test::writeFile;

namespace {

// Gives a test its own temporary directory. put returns the full path of the file it wrote, ready
// to go into a command line.
struct Files {
    std::string dir = makeTempDir("pki");
    std::string put(const std::string &name, const std::string &text) {
        writeFile(dir + "/" + name, text);
        return dir + "/" + name;
    }
};

// `openssl verify` of `leaf` against the trust anchor `anchor`; "OK" or the
// tool's output.  The tool passes the SM2 ID only to the certificate it
// checks, so SM2 chains are checked one link at a time (-partial_chain lets
// an intermediate be the anchor).
std::string opensslVerify(Files &f, const Certificate &anchor, const Certificate &leaf, const std::string &extra,
                          const Certificate *untrusted = nullptr) {
    // The file names are fixed, so a further call with the same Files overwrites the earlier
    // certificates. That is fine because the command has finished by then.
    std::string a = f.put("anchor.pem", anchor.pem());
    std::string l = f.put("leaf.pem", leaf.pem());
    std::string cmd = "openssl verify -partial_chain " + extra + " -CAfile " + a;
    if (untrusted) cmd += " -untrusted " + f.put("untrusted.pem", untrusted->pem());
    std::string out;
    // Both the exit code and the exact text must match. A warning printed next to the OK line
    // therefore makes the function return the whole output, which then shows up in the failed
    // expectation.
    int rc = runCommand(cmd + " " + l + " 2>&1", &out);
    return rc == 0 && out == l + ": OK\n" ? "OK" : out;
}

// Gives the tool the ID to hash into the SM2 check. The chain test also verifies without it and
// expects a failure.
const std::string kDistId = "-vfyopt distid:1234567812345678";

}  // namespace

// The tests that check against OpenSSL's command line: that is a Linux
// program, which the Windows build's command interpreter (under Wine) does
// not start.
#if defined(_WIN32)
#define SKIP_WITHOUT_OPENSSL_COMMAND_LINE() \
    GTEST_SKIP() << "the OpenSSL command line is a Linux program, which Wine's command interpreter does not start"
#else
// An expression without effect, so that the macro can be used as a statement with its own
// semicolon on either platform.
#define SKIP_WITHOUT_OPENSSL_COMMAND_LINE() (void)0
#endif

// Builds a root, CA and user chain per key type and checks it twice: with the command line tool
// and with isSignedBy. The negative checks matter as much as the positive ones, since a verifier
// that accepted everything would pass the others.
TEST(PkiChain, VerifiesWithOpensslCommandLineAndInCode) {
    SKIP_WITHOUT_OPENSSL_COMMAND_LINE();
    for (KeyType type : {KeyType::Sm2, KeyType::Rsa}) {
        ChainOptions o = ChainOptions::defaultsFor(type);
        o.rsaBits = 1024;
        Chain c = makeChain(o);
        Files f;
        if (type == KeyType::Sm2) {
            // Each SM2 link is checked with its direct issuer as the anchor: root to CA, then CA
            // to the two user certificates.
            EXPECT_EQ(opensslVerify(f, c.root, c.ca, kDistId), "OK");
            EXPECT_EQ(opensslVerify(f, c.ca, c.user, kDistId), "OK");
            EXPECT_EQ(opensslVerify(f, c.ca, c.userEnc, kDistId), "OK");
            // The ID is part of the signature: OpenSSL's own default fails.
            EXPECT_NE(opensslVerify(f, c.ca, c.user, ""), "OK");
            // The key is right and only the ID differs. The ID enters the hash that is signed, so
            // the check must fail.
            EXPECT_FALSE(c.user.isSignedBy(c.caKey, "another id"));
            EXPECT_EQ(OBJ_obj2nid(X509_get0_tbs_sigalg(c.user.get())->algorithm), NID_SM2_with_SM3);
        } else {
            // RSA needs no ID, so the whole path is checked in one run: the root is the anchor and
            // the CA is passed as an untrusted intermediate.
            EXPECT_EQ(opensslVerify(f, c.root, c.user, "", &c.ca), "OK");
            EXPECT_EQ(opensslVerify(f, c.root, c.userEnc, "", &c.ca), "OK");
            EXPECT_EQ(OBJ_obj2nid(X509_get0_tbs_sigalg(c.user.get())->algorithm), NID_sha256WithRSAEncryption);
        }
        EXPECT_TRUE(c.root.isSignedBy(c.rootKey));
        EXPECT_TRUE(c.ca.isSignedBy(c.rootKey));
        EXPECT_TRUE(c.user.isSignedBy(c.caKey));
        EXPECT_TRUE(c.userEnc.isSignedBy(c.caKey));
        // The CA signed the user certificate, so the root key must not verify it although it
        // belongs to the same chain.
        EXPECT_FALSE(c.user.isSignedBy(c.rootKey));
        // X509_check_ca returns 0 for a certificate that is not a CA and a nonzero code otherwise,
        // so it can be used as a truth value.
        EXPECT_TRUE(X509_check_ca(c.ca.get()));
        EXPECT_FALSE(X509_check_ca(c.user.get()));
    }
}

TEST(PkiCertificate, RsaWithSha1) {
    SKIP_WITHOUT_OPENSSL_COMMAND_LINE();
    Key rsa = Key::generateRsa(1024);
    CertOptions o;
    o.digest = Digest::Sha1;
    o.ca = true;
    Certificate root = selfSigned(rsa, o);
    EXPECT_EQ(OBJ_obj2nid(X509_get0_tbs_sigalg(root.get())->algorithm), NID_sha1WithRSAEncryption);
    EXPECT_TRUE(root.isSignedBy(rsa));
    Files f;
    // OpenSSL does not check the signature of a self-signed anchor by default, so without
    // -check_ss_sig the SHA-1 signature would go unexamined. Level 0 sets no minimum strength for
    // keys and digests, which a 1024-bit key with SHA-1 needs.
    EXPECT_EQ(opensslVerify(f, root, root, "-check_ss_sig -auth_level 0"), "OK");
}

// Builds a subject from mixed string types with two common names, and checks that order, tags and
// text survive encoding.
TEST(PkiCertificate, NameStringTypesAndRepeatedCommonName) {
    Key key = Key::generateSm2();
    CertOptions o;
    o.subject = Name{{"C", "CN", StringType::Printable},
                     {"O", "测试机构", StringType::Utf8},
                     {"OU", "部门", StringType::Bmp},
                     {"CN", "first", StringType::Printable},
                     {"CN", "第二", StringType::Bmp},
                     {"emailAddress", "a@example.com", StringType::Ia5}};
    // Parsing the DER again makes the checks below look at the encoded certificate and not at the
    // objects it was built from.
    Certificate cert = Certificate::fromDer(selfSigned(key, o).der());

    struct Expect {
        int nid;
        int tag;
        std::string utf8;
    };
    // The text is given as UTF-8 for all entries; the tag column tells which ones are stored
    // differently, such as the two BMPString values.
    const std::vector<Expect> expected = {
        {NID_countryName, V_ASN1_PRINTABLESTRING, "CN"},  {NID_organizationName, V_ASN1_UTF8STRING, "测试机构"},
        {NID_organizationalUnitName, V_ASN1_BMPSTRING, "部门"}, {NID_commonName, V_ASN1_PRINTABLESTRING, "first"},
        {NID_commonName, V_ASN1_BMPSTRING, "第二"},        {NID_pkcs9_emailAddress, V_ASN1_IA5STRING, "a@example.com"},
    };
    const X509_NAME *name = X509_get_subject_name(cert.get());
    ASSERT_EQ(X509_NAME_entry_count(name), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, static_cast<int>(i));
        const ASN1_STRING *s = X509_NAME_ENTRY_get_data(e);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)), expected[i].nid) << i;
        EXPECT_EQ(ASN1_STRING_type(s), expected[i].tag) << i;
        unsigned char *utf8 = nullptr;
        // Converts from the string's own type, so a BMPString comes back as UTF-8. A negative
        // result means failure and must stop the test before it is used as a length. The buffer is
        // allocated by OpenSSL and freed below.
        int len = ASN1_STRING_to_UTF8(&utf8, s);
        ASSERT_GE(len, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(utf8), static_cast<size_t>(len)), expected[i].utf8) << i;
        OPENSSL_free(utf8);
    }
    // Self-signed: the issuer is the subject, byte for byte.
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), name), 0);
    // X509_NAME_ENTRY_set gives the index of the RDN an entry belongs to. Entries 3 and 4 are the
    // two common names, which must sit in separate RDNs.
    EXPECT_NE(X509_NAME_ENTRY_set(X509_NAME_get_entry(name, 3)), X509_NAME_ENTRY_set(X509_NAME_get_entry(name, 4)));

    // Attributes can share one multi-valued RDN.
    Name multi{{"O", "x", StringType::Utf8}, {"OU", "y", StringType::Utf8, true}};
    // The last field of the second attribute is sameRdnAsPrevious, so both entries must report the
    // same RDN index.
    X509NamePtr built = multi.build();
    EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_get_entry(built.get(), 0)),
              X509_NAME_ENTRY_set(X509_NAME_get_entry(built.get(), 1)));
}

TEST(PkiCertificate, ValidityEncodingsSerialAndExtensions) {
    Key key = Key::generateSm2();
    CertOptions o;
    // The first byte is neither zero nor above 0x7F, so these bytes are already the minimal
    // content of a positive DER INTEGER.
    o.serial = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    // The two dates lie on either side of 2050, where X.509 changes from UTCTime to
    // GeneralizedTime. With no encoding forced, the type checks below expect one of each.
    o.notBefore = atUtc(2020, 1, 2, 3, 4, 5);
    o.notAfter = atUtc(2060, 6, 7, 8, 9, 10);
    o.keyUsage = ku::DigitalSignature | ku::NonRepudiation;
    o.ca = false;
    // Both values are complete DER: an OCTET STRING of three bytes holding "abc", and a NULL. One
    // extension is not critical and the other is, so both settings of the flag are covered.
    o.extensions.push_back({"1.2.3.4.5", {0x04, 0x03, 'a', 'b', 'c'}, false});
    o.extensions.push_back({"1.2.156.1.8888.1", {0x05, 0x00}, true});
    Certificate cert = selfSigned(key, o);

    EXPECT_EQ(cert.serial(), o.serial);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(cert.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(cert.get())), V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert.get()), o.notBefore.when), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert.get()), o.notAfter.when), 0);
    // X509_get_key_usage returns all bits set when the extension is absent, so this equality also
    // proves that it is present.
    EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION));
    EXPECT_FALSE(X509_check_ca(cert.get()));

    for (const ExtraExtension &e : o.extensions) {
        ASN1_OBJECT *obj = OBJ_txt2obj(e.oid.c_str(), 1);
        // Starting at -1 searches from the first extension, and a negative result means not found.
        // The object is freed before the assertion, which can leave the test early.
        int at = X509_get_ext_by_OBJ(cert.get(), obj, -1);
        ASN1_OBJECT_free(obj);
        ASSERT_GE(at, 0) << e.oid;
        X509_EXTENSION *ext = X509_get_ext(cert.get(), at);
        const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(ext);
        // The extension's content must be the given DER itself, with no further wrapping.
        EXPECT_EQ(Bytes(ASN1_STRING_get0_data(v), ASN1_STRING_get0_data(v) + ASN1_STRING_length(v)), e.der);
        EXPECT_EQ(X509_EXTENSION_get_critical(ext), e.critical ? 1 : 0);
    }

    // Forced encodings: GeneralizedTime for a 2030 date, UTCTime refused past 2049.
    CertOptions g;
    // By its year alone this date would be a UTCTime, as notBefore is above, so the result shows
    // that the forced encoding is used.
    g.notAfter = atUtc(2030, 1, 1, 0, 0, 0, TimeEncoding::Generalized);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(selfSigned(key, g).get())), V_ASN1_GENERALIZEDTIME);
    CertOptions u;
    // UTCTime has a two-digit year that stands for 1950 to 2049, so 2051 would read back as 1951.
    // Issuing has to throw instead.
    u.notAfter = atUtc(2051, 1, 1, 0, 0, 0, TimeEncoding::UtcTime);
    EXPECT_THROW(selfSigned(key, u), PkiError);
}

TEST(PkiCertificate, KeyIdentifiersPresentOrAbsent) {
    Chain c = makeChain(KeyType::Sm2);
    // Present by default: the user's authority key id is the CA's subject key id.
    ASSERT_TRUE(c.ca.subjectKeyId());
    // The stored identifier must match the one computed from the key alone.
    EXPECT_EQ(*c.ca.subjectKeyId(), keyIdentifierOf(c.caKey));
    const ASN1_OCTET_STRING *aki = X509_get0_authority_key_id(c.user.get());
    ASSERT_NE(aki, nullptr);
    EXPECT_EQ(Bytes(ASN1_STRING_get0_data(aki), ASN1_STRING_get0_data(aki) + ASN1_STRING_length(aki)),
              *c.ca.subjectKeyId());

    CertOptions o;
    o.subjectKeyId = false;
    o.authorityKeyId = false;
    // The issuer does have a subject key identifier, so its absence from the new certificate comes
    // from the options and not from a missing source.
    Certificate bare = issue(Key::generateSm2(), c.ca, c.caKey, o);
    EXPECT_FALSE(bare.subjectKeyId());
    EXPECT_EQ(X509_get0_authority_key_id(bare.get()), nullptr);
    // Looks in the extension list itself, so an extension that is present but that the accessors
    // above do not report would still be noticed.
    EXPECT_LT(X509_get_ext_by_NID(bare.get(), NID_subject_key_identifier, -1), 0);
    EXPECT_LT(X509_get_ext_by_NID(bare.get(), NID_authority_key_identifier, -1), 0);

    CertOptions chosen;
    // An explicit value replaces the identifier derived from the key.
    chosen.subjectKeyIdValue = Bytes{1, 2, 3, 4};
    EXPECT_EQ(*selfSigned(c.userKey, chosen).subjectKeyId(), (Bytes{1, 2, 3, 4}));
}

// Revokes two serials, one real and one made up, then reads the CRL back in code and through the
// tool's text output.
TEST(PkiCrl, ListsSerialsAndVerifies) {
    SKIP_WITHOUT_OPENSSL_COMMAND_LINE();
    for (KeyType type : {KeyType::Sm2, KeyType::Rsa}) {
        ChainOptions co = ChainOptions::defaultsFor(type);
        co.rsaBits = 1024;
        co.withEncryptionCert = false;
        Chain c = makeChain(co);
        CrlOptions o;
        // Reason 1 is keyCompromise, which the tool prints as "Key Compromise". The second entry
        // carries no reason.
        o.revoked.push_back({c.user.serial(), atUtc(2024, 5, 6, 7, 8, 9), 1});
        o.revoked.push_back({serialFromU64(0x1234), atUtc(2024, 5, 7), std::nullopt});
        o.thisUpdate = atUtc(2024, 5, 8);
        o.nextUpdate = atUtc(2055, 1, 1);
        Crl crl = makeCrl(c.ca, c.caKey, o);

        EXPECT_TRUE(crl.isSignedBy(c.caKey));
        EXPECT_FALSE(crl.isSignedBy(c.rootKey));
        std::vector<Bytes> serials = crl.revokedSerials();
        ASSERT_EQ(serials.size(), 2u);
        // Serials are searched for rather than compared by position, so the order of entries in
        // the CRL does not matter here.
        EXPECT_NE(std::find(serials.begin(), serials.end(), c.user.serial()), serials.end());
        EXPECT_NE(std::find(serials.begin(), serials.end(), serialFromU64(0x1234)), serials.end());
        // 2055 is past the range of UTCTime, so the next update must be a GeneralizedTime.
        EXPECT_EQ(ASN1_STRING_type(X509_CRL_get0_nextUpdate(crl.get())), V_ASN1_GENERALIZEDTIME);

        Files f;
        std::string path = f.put("crl.pem", crl.pem());
        std::string text;
        ASSERT_EQ(runCommand("openssl crl -noout -text -in " + path, &text), 0);
        EXPECT_NE(text.find("Serial Number: 1234"), std::string::npos) << text;
        EXPECT_NE(text.find("Key Compromise"), std::string::npos) << text;
        // OpenSSL pads the day to two columns, hence the two spaces before a one-digit day.
        EXPECT_NE(text.find("May  6 07:08:09 2024 GMT"), std::string::npos) << text;
        EXPECT_NE(text.find("Last Update: May  8 00:00:00 2024 GMT"), std::string::npos) << text;
        EXPECT_NE(text.find("Next Update: Jan  1 00:00:00 2055 GMT"), std::string::npos) << text;
        // This command gives the tool no SM2 ID, so the SM2 CRL's signature is checked by
        // isSignedBy above only.
        if (type == KeyType::Rsa) {
            std::string ca = f.put("ca.pem", c.ca.pem());
            EXPECT_EQ(runCommand("openssl crl -noout -in " + path + " -CAfile " + ca + " 2>&1", &text), 0) << text;
            // The verdict is looked for in the text as well as in the exit code. The tool writes
            // it to standard error, which is why the command redirects that stream.
            EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
        }
    }
}

// Sends keys out through each format and back in, and compares the DER or raw values, since two
// Key objects have no comparison of their own.
TEST(PkiKeys, ExportsRoundTripThroughOpenssl) {
    SKIP_WITHOUT_OPENSSL_COMMAND_LINE();
    Key sm2 = Key::generateSm2();
    Sm2RawKey raw = sm2.sm2Raw();
    // Equal PKCS#8 bytes show that the three raw values are enough to rebuild the whole pair.
    Key again = Key::fromSm2Raw(raw);
    EXPECT_EQ(again.privateDer(), sm2.privateDer());
    EXPECT_EQ(Key::fromPem(sm2.privatePem()).sm2Raw().d, raw.d);
    EXPECT_EQ(Key::fromPublicDer(sm2.publicDer()).sm2PublicPoint(), sm2.sm2PublicPoint());
    EXPECT_FALSE(Key::fromPem(sm2.publicPem()).hasPrivate());

    ECCPUBLICKEYBLOB pub = sm2.eccPublicBlob();
    // The coordinate field has 64 bytes for a 32-byte value, so bytes 0 to 31 are zero and the
    // value fills bytes 32 to 63.
    EXPECT_EQ(pub.BitLen, 256u);
    EXPECT_EQ(Bytes(pub.XCoordinate, pub.XCoordinate + 32), Bytes(32, 0));
    EXPECT_EQ(Bytes(pub.XCoordinate + 32, pub.XCoordinate + 64), Bytes(raw.x.begin(), raw.x.end()));
    EXPECT_EQ(keyFromEccPublicBlob(pub).publicDer(), sm2.publicDer());

    // The command line reads the PEM key as an SM2 key.
    Files f;
    std::string path = f.put("sm2.pem", sm2.privatePem());
    std::string text;
    ASSERT_EQ(runCommand("openssl pkey -noout -text -in " + path, &text), 0);
    // The curve's name in the output shows that the PEM identifies the curve as SM2.
    EXPECT_NE(text.find("ASN1 OID: SM2"), std::string::npos) << text;

    Key rsa = Key::generateRsa(1024);
    EXPECT_EQ(rsa.bits(), 1024);
    RSAPRIVATEKEYBLOB blob = rsa.rsaPrivateBlob();
    RsaComponents c = rsa.rsaComponents();
    EXPECT_EQ(blob.BitLen, 1024u);
    // A 1024-bit modulus has 128 bytes and is right-aligned in a 256-byte field, so it starts at
    // 256 - 128 = 128.
    EXPECT_EQ(Bytes(blob.Modulus + 128, blob.Modulus + 256), c.n);
    // The exponent 65537 is 0x010001, which fills four bytes as 00 01 00 01.
    EXPECT_EQ(Bytes(blob.PublicExponent, blob.PublicExponent + 4), (Bytes{0, 1, 0, 1}));
    EXPECT_EQ(keyFromRsaPublicBlob(rsa.rsaPublicBlob()).publicDer(), rsa.publicDer());
    // The traditional PKCS#1 form must load as the same key, shown by equal PKCS#8 output.
    EXPECT_EQ(Key::fromPrivateDer(rsa.rsaPrivateDer()).privateDer(), rsa.privateDer());
}

TEST(PkiEnvelope, Sm2CiphertextBlobAndSignatureHelpersAgreeWithOpenssl) {
    Key key = Key::generateSm2();
    Bytes plain = tevo::test::randomBytes(16, 7);
    Bytes blob = sm2EncryptToBlob(key, plain);
    // SM2 ciphertext data is as long as the plaintext, so 16 bytes follow the fixed header.
    ASSERT_EQ(blob.size(), ECCCIPHERBLOB_HEADER_LEN + 16);
    const auto *cb = reinterpret_cast<const ECCCIPHERBLOB *>(blob.data());
    EXPECT_EQ(cb->CipherLen, 16u);
    EXPECT_EQ(sm2DecryptBlob(key, *cb), plain);

    // A signature made by OpenSSL over SM3(Z || M), moved into device form,
    // passes both checks; the digest helper computes the same e.
    Bytes msg = {'a', 'b', 'c'};
    MdCtxPtr mctx = signContext(key, Digest::Sm3, kDefaultSm2Id);
    size_t len = 0;
    // The first call only reports the largest possible size. The second sets len to the real one,
    // which can be smaller because DER integers vary in length, so the parser below gets len and
    // not der.size().
    ASSERT_EQ(EVP_DigestSign(mctx.get(), nullptr, &len, msg.data(), msg.size()), 1);
    Bytes der(len);
    ASSERT_EQ(EVP_DigestSign(mctx.get(), der.data(), &len, msg.data(), msg.size()), 1);
    const unsigned char *p = der.data();
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
    ASSERT_NE(sig, nullptr);
    ECCSIGNATUREBLOB sb{};
    // The padding call writes exactly 32 bytes with leading zeros, so a short r or s keeps its
    // place in the right half of the 64-byte field.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), sb.r + 32, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), sb.s + 32, 32);
    ECDSA_SIG_free(sig);
    EXPECT_TRUE(sm2VerifyBlob(key, msg, sb));
    EXPECT_TRUE(sm2VerifyDigestBlob(key, sm2MessageDigest(key, msg), sb));
    // One changed letter in the message must make the same signature fail.
    EXPECT_FALSE(sm2VerifyBlob(key, {'a', 'b', 'd'}, sb));

    // The enveloped key: the session key decrypts from the cipher blob and
    // unwraps the private scalar.
    Key wrapping = Key::generateSm2();
    // Two separate pairs: the second is the one transported, while the first one's private key
    // opens the envelope.
    Key pair = Key::generateSm2();
    EnvelopedKey env = envelopeSm2KeyPair(pair, wrapping);
    Bytes session = sm2DecryptBlob(wrapping, env.blob()->ECCCipherBlob);
    ASSERT_EQ(session.size(), 16u);
    Bytes field(env.blob()->cbEncryptedPriKey, env.blob()->cbEncryptedPriKey + 64);
    Sm2RawKey raw = pair.sm2Raw();
    // The plaintext behind the encrypted key is 32 zero bytes followed by the 32-byte scalar.
    Bytes expectedField(64, 0);
    std::memcpy(expectedField.data() + 32, raw.d.data(), 32);
    // ECB is deterministic, so encrypting the expected field again must reproduce the stored
    // bytes. The field is 64 bytes, four whole blocks, and the result must have the same length,
    // so no padding is added.
    EXPECT_EQ(sm4EcbEncrypt(session, expectedField, false), field);
    EXPECT_EQ(env.blob()->ulSymmAlgID, static_cast<ULONG>(SGD_SM4_ECB));
    EXPECT_EQ(Bytes(env.blob()->PubKey.XCoordinate + 32, env.blob()->PubKey.XCoordinate + 64),
              Bytes(raw.x.begin(), raw.x.end()));
}
