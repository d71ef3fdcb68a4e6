/*
 * Hashes the data and wraps the digest, with its algorithm OID, in a DER time-stamp request.
 * digestOf yields the digest and an OID object that the caller owns; the entry point then fills
 * the algorithm, the imprint and the request from the inside out. Smart pointers hold the OpenSSL
 * objects, so the early returns free them. The serialised length is worked out first, and bytes
 * are written only if a buffer was given and is large enough.
 */
#include "engine/tsp/tsp_request.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <cstring>

#include "base/engine_log.h"
#include "engine/core/ossl_ptr.h"
#include "engine/sm3/sm3.h"

namespace {

using tevo::engine::OsslPtr;

using TsReqPtr = OsslPtr<TS_REQ, TS_REQ_free>;
using TsMsgImprintPtr = OsslPtr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using X509AlgorPtr = OsslPtr<X509_ALGOR, X509_ALGOR_free>;

// The same code is returned for every failure, so only the log line tells which step it was.
constexpr EngineResult kFailed = tevo::engine::kErrRandomOrKey;
constexpr size_t kPiece = 4096;

// The digest of the data and the OID it goes under.
bool digestOf(const uint8_t *data, uint32_t len, const char *name, uint8_t *out, unsigned *outLen,
              ASN1_OBJECT **oid) {
    // The match is case sensitive. OBJ_txt2obj returns an object the caller owns, and its argument
    // 1 restricts the text to dotted numbers. Whenever this function returns false, *oid is null
    // and there is nothing to free.
    if (std::strcmp(name, "sm3") == 0) {
        *oid = OBJ_txt2obj("1.2.156.10197.1.401", 1);
        if (!*oid) {
            TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_MSG_IMPRINT_set_algo\n");
            return false;
        }
        tevo::engine::sm3::digest(data, len, out);
        *outLen = tevo::engine::sm3::kDigestLen;
        return true;
    }
    const EVP_MD *md = EVP_get_digestbyname(name);
    // A digest without an OID maps to OpenSSL's undefined object, whose length is 0, hence the
    // length test. The object belongs to OpenSSL's table, so it is duplicated further down before
    // ownership is passed on.
    const ASN1_OBJECT *known = md ? OBJ_nid2obj(EVP_MD_get_type(md)) : nullptr;
    if (!known || OBJ_length(known) == 0) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->EVP_get_digestbyname\n");
        return false;
    }
    // The caller's buffer holds EVP_MAX_MD_SIZE bytes, so the size is checked before anything is
    // written to it.
    const int size = EVP_MD_get_size(md);
    if (size < 0 || size > EVP_MAX_MD_SIZE) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->EVP_MD_size < 0\n");
        return false;
    }
    tevo::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
    for (uint32_t done = 0; ok && done < len;) {
        // Works from the remainder, so done cannot wrap even near the largest length: 10000 bytes
        // go in as 4096, 4096 and 1808. With length 0 the loop is skipped and the digest of empty
        // input results.
        const size_t n = len - done < kPiece ? len - done : kPiece;
        ok = EVP_DigestUpdate(ctx.get(), data + done, n) == 1;
        done += static_cast<uint32_t>(n);
    }
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out, outLen) == 1;
    if (!ok) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->EVP_Digest\n");
        return false;
    }
    *oid = OBJ_dup(known);
    if (!*oid) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_MSG_IMPRINT_set_algo\n");
        return false;
    }
    return true;
}

}  // namespace

EngineResult TEVO_Openssl_CreateTSPRequest(const uint8_t *pbData, uint32_t uiDataLen, const char *digestName,
                                           uint8_t *pbOut, uint32_t *puiOutLen) {
    if ((!pbData && uiDataLen) || !digestName || !puiOutLen) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->indata err\n");
        return kFailed;
    }
    // Empty data may come as a null pointer; this gives the digest code a valid address to go with
    // length 0.
    static const uint8_t kNoData = 0;
    if (!pbData) pbData = &kNoData;

    TsReqPtr req(TS_REQ_new());
    if (!req) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_REQ_new\n");
        return kFailed;
    }
    if (TS_REQ_set_version(req.get(), 1) != 1) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_REQ_set_version\n");
        return kFailed;
    }
    TsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
    if (!imprint) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_MSG_IMPRINT_new\n");
        return kFailed;
    }
    X509AlgorPtr algo(X509_ALGOR_new());
    if (!algo) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->X509_ALGOR_new\n");
        return kFailed;
    }

    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned digestLen = 0;
    ASN1_OBJECT *oid = nullptr;
    if (!digestOf(pbData, uiDataLen, digestName, digest, &digestLen, &oid)) return kFailed;
    // The algorithm takes the OID; NULL parameters.
    if (X509_ALGOR_set0(algo.get(), oid, V_ASN1_NULL, nullptr) != 1) {
        // X509_ALGOR_set0 takes ownership only when it succeeds. After success algo frees the OID,
        // and freeing it here as well would be a double free.
        ASN1_OBJECT_free(oid);
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_MSG_IMPRINT_set_algo\n");
        return kFailed;
    }
    if (TS_MSG_IMPRINT_set_algo(imprint.get(), algo.get()) != 1) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_MSG_IMPRINT_set_algo\n");
        return kFailed;
    }
    if (TS_MSG_IMPRINT_set_msg(imprint.get(), digest, static_cast<int>(digestLen)) != 1) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_MSG_IMPRINT_set_msg\n");
        return kFailed;
    }
    // OpenSSL copies the imprint into the request, as it copied the algorithm into the imprint, so
    // both must be complete before they are passed on.
    if (TS_REQ_set_msg_imprint(req.get(), imprint.get()) != 1) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_REQ_set_msg_imprint\n");
        return kFailed;
    }
    // Asks the time-stamping authority to include its signing certificate in the response.
    if (TS_REQ_set_cert_req(req.get(), 1) != 1) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->TS_REQ_set_cert_req < 0\n");
        return kFailed;
    }

    // With a null output i2d only computes the length.
    const int len = i2d_TS_REQ(req.get(), nullptr);
    if (len <= 0) {
        TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->i2d_TS_REQ\n");
        return kFailed;
    }
    if (pbOut) {
        // A sha256 request takes 59 bytes, so a capacity of 58 is refused and *puiOutLen becomes
        // 59.
        if (*puiOutLen < static_cast<uint32_t>(len)) {
            TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->buffer too small\n");
            *puiOutLen = static_cast<uint32_t>(len);
            return kFailed;
        }
        // i2d moves the pointer it is given past the written bytes, so it gets a copy.
        unsigned char *p = pbOut;
        if (i2d_TS_REQ(req.get(), &p) != len) {
            TEVO_ELOG_MSG("TEVO_Openssl_CreateTSPRequest->i2d_TS_REQ\n");
            return kFailed;
        }
    }
    *puiOutLen = static_cast<uint32_t>(len);
    return tevo::engine::kOk;
}
