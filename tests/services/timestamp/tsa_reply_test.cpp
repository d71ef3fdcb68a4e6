/*
 * Checks how a token is taken out of an authority's reply and attached to a signer info. SetUp has
 * the test authority grant a real request and splits the reply into status_ and token_, from which
 * the tests build whole, cut and misshapen replies with tlv and cat. The digest name passed to
 * tokenFromReply matters because "sm3" and "sha256" can report different codes for the same bad
 * bytes.
 */
#include "services/timestamp/tsa_reply.h"

#include <gtest/gtest.h>

#include <openssl/ts.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tsp/tsp_request.h"
#include "saf.h"
#include "support/test_env.h"
#include "tsa/test_tsa.h"

namespace tevo::services::timestamp {
namespace {

using pki::Bytes;

// Writes one DER element with the shortest length form. A content of 5 bytes gets the length 05,
// 200 bytes get 81 C8, and 300 bytes get 82 01 2C. Two length bytes are the limit, so the content
// must stay below 65536 bytes.
Bytes tlv(uint8_t tag, const Bytes &content) {
    const size_t n = content.size();
    Bytes head;
    head.reserve(4);
    head.push_back(tag);
    if (n >= 0x100) {
        head.push_back(0x82);
        head.push_back(static_cast<uint8_t>(n >> 8));
    } else if (n >= 0x80) {
        head.push_back(0x81);
    }
    head.push_back(static_cast<uint8_t>(n));
    Bytes out(head.size() + n);
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(content.begin(), content.end(), out.begin() + static_cast<long>(head.size()));
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class TsaReply : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes sig = test::randomBytes(128, 5);
        uint8_t req[256];
        // Carries the buffer's capacity in and the request's length out, and the length then
        // bounds the string given to the authority.
        uint32_t len = sizeof req;
        ASSERT_EQ(TEVO_Openssl_CreateTSPRequest(sig.data(), static_cast<uint32_t>(sig.size()), "sha256", req, &len), 0);
        granted_ = tsa_.grant(std::string(req, req + len));
        // The parts of the granted reply: status, token.
        const unsigned char *p = granted_.data();
        TS_RESP *resp = d2i_TS_RESP(nullptr, &p, static_cast<long>(granted_.size()));
        ASSERT_NE(resp, nullptr);
        unsigned char *out = nullptr;
        // With a null pointer i2d allocates the buffer itself, and the caller must release it with
        // OPENSSL_free.
        int n = i2d_PKCS7(TS_RESP_get_token(resp), &out);
        token_.assign(out, out + n);
        OPENSSL_free(out);
        // The pointer has to be null again, or the next i2d would write into the freed buffer
        // instead of allocating one.
        out = nullptr;
        n = i2d_TS_STATUS_INFO(TS_RESP_get_status_info(resp), &out);
        status_.assign(out, out + n);
        OPENSSL_free(out);
        TS_RESP_free(resp);
        // Proves that the two parts rebuild the reply byte for byte, so the altered replies in the
        // tests differ from a good one only where intended.
        ASSERT_EQ(granted_, tlv(0x30, cat({status_, token_})));
    }
    uint32_t take(const char *digest, const Bytes &reply, Bytes *token) {
        return tokenFromReply(digest, reply.data(), reply.size(), token);
    }

    test::TestTsa tsa_;
    Bytes granted_, status_, token_;
};

TEST_F(TsaReply, BothWaysTakeTheSameToken) {
    for (const char *digest : {"sm3", "sha256"}) {
        Bytes token;
        ASSERT_EQ(take(digest, granted_, &token), SAR_Ok) << digest;
        EXPECT_EQ(token, token_) << digest;
    }
    // Bytes after the reply are not part of it.
    Bytes token;
    ASSERT_EQ(take("sm3", cat({granted_, Bytes{0x00, 0x00, 0x30, 0x00}}), &token), SAR_Ok);
    EXPECT_EQ(token, token_);
}

// A reply cut short anywhere is refused, never read past its end.
TEST_F(TsaReply, TruncatedRepliesAreRefused) {
    // Tries each cut from 1 to 40 bytes, then moves on in steps of 97 (137, 234 and so on), which
    // covers the tail closely without parsing at each length.
    for (size_t cut = 1; cut < granted_.size(); cut += (cut < 40 ? 1 : 97)) {
        const Bytes part(granted_.begin(), granted_.end() - static_cast<long>(cut));
        Bytes token;
        EXPECT_EQ(take("sm3", part, &token), SAR_SignedDataEncodeErr) << cut;
        EXPECT_TRUE(token.empty());
        EXPECT_EQ(take("sha256", part, &token), SAR_TspResponseErr) << cut;
    }
}

// A well-formed reply that lacks a token counts as a bad response, while broken structure counts
// as a bad encoding. An extra element inside the outer SEQUENCE is refused, although bytes after
// it are accepted above.
TEST_F(TsaReply, ShapesTheSm3WayRefuses) {
    struct Case {
        const char *what;
        Bytes reply;
        uint32_t code;
    } cases[] = {
        {"status only", tlv(0x30, status_), SAR_TspResponseErr},
        {"rejection", test::TestTsa::rejection(), SAR_TspResponseErr},
        {"not a SEQUENCE", tlv(0x31, cat({status_, token_})), SAR_SignedDataEncodeErr},
        {"status not a SEQUENCE", tlv(0x30, cat({tlv(0x02, {0}), token_})), SAR_SignedDataEncodeErr},
        {"token not a SEQUENCE", tlv(0x30, cat({status_, tlv(0x04, {1, 2})})), SAR_SignedDataEncodeErr},
        {"two elements after the status", tlv(0x30, cat({status_, token_, tlv(0x05, {})})), SAR_SignedDataEncodeErr},
        {"indefinite length", cat({Bytes{0x30, 0x80}, status_, token_, Bytes{0, 0}}), SAR_SignedDataEncodeErr},
        {"empty", Bytes{}, SAR_SignedDataEncodeErr},
    };
    for (const Case &c : cases) {
        Bytes token;
        EXPECT_EQ(take("sm3", c.reply, &token), c.code) << c.what;
        EXPECT_TRUE(token.empty()) << c.what;
    }
}

// Both values of the flag must leave the same attribute. The value t points at belongs to si, so
// it is compared before si is freed.
TEST_F(TsaReply, AttachedTokenIsTheAttributeValue) {
    for (bool sm3 : {true, false}) {
        PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
        ASSERT_EQ(attachToken(si, token_, sm3), SAR_Ok);
        const ASN1_TYPE *t = PKCS7_get_attribute(si, NID_id_smime_aa_timeStampToken);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->type, V_ASN1_SEQUENCE);
        EXPECT_EQ(Bytes(t->value.sequence->data, t->value.sequence->data + t->value.sequence->length), token_);
        PKCS7_SIGNER_INFO_free(si);
    }
}

}  // namespace
}  // namespace tevo::services::timestamp
