// The reply of an RFC 3161 authority, as the timestamp step of a signed
// message takes it: both ways of taking the token (by position for "sm3",
// by decoding for every other digest), and the token attached to a signer
// info and encoded.  A token taken by position lies inside the reply's outer
// element; each taken token is one whole DER element.
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "engine/asn1/skip.h"
#include "fuzz_util.h"
#include "saf.h"
#include "services/timestamp/tsa_reply.h"

using namespace tevo::fuzz;
namespace ts = tevo::services::timestamp;

namespace {

void attachAndEncode(const Bytes &token, bool sm3) {
    PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
    FUZZ_CHECK(si != nullptr);
    // The fields an encodable signer info needs besides the attribute.
    FUZZ_CHECK(X509_ALGOR_set0(si->digest_alg, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) == 1);
    FUZZ_CHECK(X509_ALGOR_set0(si->digest_enc_alg, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr) == 1);
    FUZZ_CHECK(ASN1_INTEGER_set(si->issuer_and_serial->serial, 1) == 1);
    FUZZ_CHECK(ASN1_INTEGER_set(si->version, 1) == 1);
    FUZZ_CHECK(ts::attachToken(si, token, sm3) == SAR_Ok);
    unsigned char *der = nullptr;
    const int n = i2d_PKCS7_SIGNER_INFO(si, &der);
    FUZZ_CHECK(n > static_cast<int>(token.size()));
    OPENSSL_free(der);
    PKCS7_SIGNER_INFO_free(si);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;  // the step's whole reply capacity
    const Block reply(data, size);

    Bytes token;
    uint32_t rv = ts::tokenFromReply("sm3", reply.data(), reply.size(), &token);
    FUZZ_CHECK(rv == SAR_Ok || rv == SAR_SignedDataEncodeErr || rv == SAR_TspResponseErr);
    if (rv == SAR_Ok) {
        size_t outerEnd = 0, tokenEnd = 0;
        FUZZ_CHECK(xasn1_skip_tlv(0x30, reply.data(), reply.size(), 0, &outerEnd) == kAsn1SkipOk);
        FUZZ_CHECK(!token.empty() && token.size() < outerEnd);
        FUZZ_CHECK(std::memcmp(token.data(), reply.data() + outerEnd - token.size(), token.size()) == 0);
        FUZZ_CHECK(xasn1_skip_tlv(0x30, token.data(), token.size(), 0, &tokenEnd) == kAsn1SkipOk);
        FUZZ_CHECK(tokenEnd == token.size());
        attachAndEncode(token, true);
    } else {
        FUZZ_CHECK(token.empty());
    }

    rv = ts::tokenFromReply("sha256", reply.data(), reply.size(), &token);
    FUZZ_CHECK(rv == SAR_Ok || rv == SAR_SignedDataEncodeErr || rv == SAR_TspResponseErr);
    if (rv == SAR_Ok) {
        FUZZ_CHECK(!token.empty());
        attachAndEncode(token, false);
    }
    return 0;
}
