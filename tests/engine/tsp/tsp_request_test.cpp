/*
 * Checks the DER time-stamp requests that TEVO_Openssl_CreateTSPRequest builds: whole encodings
 * against a query made by OpenSSL, single fields after parsing, and the refusals. A request is
 * fetched in two calls, first with a null buffer for the length and then with a buffer of that
 * size. Because no nonce is asked for, equal data and digest give equal bytes, which is what makes
 * the byte comparison possible.
 */
#include "engine/tsp/tsp_request.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The second call gets exactly the room the first one asked for, and the length must come back
// unchanged, so the query has to be exact and not an upper bound.
Bytes request(const Bytes &data, const char *digest) {
    uint32_t len = 0;
    EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), static_cast<uint32_t>(data.size()), digest, nullptr, &len), 0);
    Bytes out(len);
    uint32_t got = len;
    EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), static_cast<uint32_t>(data.size()), digest, out.data(), &got), 0);
    EXPECT_EQ(got, len);
    return out;
}

#if !defined(_WIN32)
Bytes readBytes(const std::string &path) {
    const std::string s = tevo::test::readFile(path);
    return Bytes(s.begin(), s.end());
}
#endif

// OpenSSL's own query for the same data: `openssl ts -query` without a nonce,
// asking for the certificate.  The Windows tests cannot run that command:
// there the query is made as the command makes it, with OpenSSL's TS_REQ.
Bytes opensslQuery(const Bytes &data, const std::string &digest) {
#if defined(_WIN32)
    const EVP_MD *md = EVP_get_digestbyname(digest.c_str());
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned hashLen = 0;
    EXPECT_NE(md, nullptr) << digest;
    // On failure the empty result also makes the caller's comparison fail.
    if (!md || EVP_Digest(data.data(), data.size(), hash, &hashLen, md, nullptr) != 1) return {};
    TS_REQ *req = TS_REQ_new();
    TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR *algo = X509_ALGOR_new();
    // The chain stops at the first failure, so no setter runs on an object that could not be
    // allocated.
    bool ok = req && imprint && algo && TS_REQ_set_version(req, 1) == 1 &&
              X509_ALGOR_set0(algo, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) == 1 &&
              TS_MSG_IMPRINT_set_algo(imprint, algo) == 1 &&
              TS_MSG_IMPRINT_set_msg(imprint, hash, static_cast<int>(hashLen)) == 1 &&
              TS_REQ_set_msg_imprint(req, imprint) == 1 && TS_REQ_set_cert_req(req, 1) == 1;
    Bytes der;
    const int n = ok ? i2d_TS_REQ(req, nullptr) : 0;
    if (n > 0) {
        der.resize(static_cast<size_t>(n));
        // i2d_TS_REQ moves the pointer it is given past the bytes written, so it gets a copy of
        // the address.
        unsigned char *p = der.data();
        ok = i2d_TS_REQ(req, &p) == n;
    }
    // The two setters store copies of the algorithm and the imprint, so all three objects still
    // belong to this function. The free functions accept null, which covers a failed allocation.
    X509_ALGOR_free(algo);
    TS_MSG_IMPRINT_free(imprint);
    TS_REQ_free(req);
    EXPECT_TRUE(ok && n > 0) << digest;
    return der;
#else
    const std::string dir = tevo::test::makeTempDir("tsq");
    tevo::test::writeFile(dir + "/data", std::string(data.begin(), data.end()));
    // A nonce would differ on each run and spoil the comparison. Error output is merged into the
    // captured text so that a failure shows its cause.
    const std::string cmd = "openssl ts -query -data '" + dir + "/data' -" + digest + " -cert -no_nonce -out '" + dir +
                            "/q.tsq' 2>&1";
    std::string out;
    EXPECT_EQ(tevo::test::runCommand(cmd, &out), 0) << out;
    return readBytes(dir + "/q.tsq");
#endif
}

// The request is byte for byte what OpenSSL's command line asks (version 1,
// the digest's OID with NULL parameters, the digest, certReq TRUE, no nonce),
// for data longer than one 4096-byte piece.
TEST(TspRequest, MatchesOpensslQuery) {
    // 10000 bytes make two full pieces of 4096 and a last one of 1808.
    const Bytes data = tevo::test::randomBytes(10000, 7);
    for (const char *digest : {"sha256", "sha1", "sha512", "sm3"}) {
        SCOPED_TRACE(digest);
        EXPECT_EQ(request(data, digest), opensslQuery(data, digest));
    }
}

TEST(TspRequest, Sm3TakesTheGmOidAndPlainDigest) {
    const Bytes data = {'a', 'b', 'c'};
    const Bytes der = request(data, "sm3");
    const unsigned char *p = der.data();
    // The parser advances p, not der. The getters below return pointers into req, so the single
    // TS_REQ_free at the end releases everything.
    TS_REQ *req = d2i_TS_REQ(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(req, nullptr);
    TS_MSG_IMPRINT *imprint = TS_REQ_get_msg_imprint(req);
    char oid[64];
    // The last argument, 1, asks for the dotted number even where OpenSSL knows a name for the
    // OID.
    OBJ_obj2txt(oid, sizeof oid, TS_MSG_IMPRINT_get_algo(imprint)->algorithm, 1);
    EXPECT_STREQ(oid, "1.2.156.10197.1.401");
    EXPECT_EQ(TS_MSG_IMPRINT_get_algo(imprint)->parameter->type, V_ASN1_NULL);
    // GB/T 32905 example: SM3("abc").
    const Bytes expected = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                            0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                            0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};
    const ASN1_OCTET_STRING *msg = TS_MSG_IMPRINT_get_msg(imprint);
    // Equality with the digest of the three bytes alone shows that nothing else is hashed along
    // with them.
    EXPECT_EQ(Bytes(msg->data, msg->data + msg->length), expected);
    EXPECT_EQ(TS_REQ_get_cert_req(req), 1);
    // Null means that the optional field is absent from the request.
    EXPECT_EQ(TS_REQ_get_nonce(req), nullptr);
    EXPECT_EQ(TS_REQ_get_policy_id(req), nullptr);
    TS_REQ_free(req);
}

TEST(TspRequest, RefusalsGiveMinusTen) {
    const Bytes data = {1, 2, 3};
    uint32_t len = 0;
    // Unknown, OID-less and missing digest names.
    for (const char *name : {"nosuch", "", "md5-sha1"}) {
        // "md5-sha1" names a digest OpenSSL has, but without an OID there is nothing to write into
        // the algorithm field.
        len = 0;
        EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), 3, name, nullptr, &len), -10) << name;
    }
    // From here each call leaves out one argument, in turn the digest name, the length and the
    // data, while the others stay good.
    EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), 3, nullptr, nullptr, &len), -10);
    EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), 3, "sha256", nullptr, nullptr), -10);
    EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(nullptr, 3, "sha256", nullptr, &len), -10);

    // A buffer one byte short is refused, untouched, with the needed length.
    ASSERT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), 3, "sha256", nullptr, &len), 0);
    // The length is both input and output, so the needed size is kept apart before len is lowered.
    const uint32_t needed = len;
    // The 0xEE filling would reveal even a partial write by the refused call.
    Bytes out(needed, 0xEE);
    len = needed - 1;
    EXPECT_EQ(TEVO_Openssl_CreateTSPRequest(data.data(), 3, "sha256", out.data(), &len), -10);
    EXPECT_EQ(len, needed);
    EXPECT_EQ(out, Bytes(needed, 0xEE));
}

}  // namespace
