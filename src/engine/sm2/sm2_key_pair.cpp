/*
 * Turns a DER key-pair container into separate public and private key blobs. The decoded container
 * sits in an owning pointer whose deleter wipes the private scalar, so each return after a
 * successful decode clears that copy, whether the checks pass or not.
 */
#include "engine/sm2/sm2_key_pair.h"

#include <openssl/crypto.h>

#include <cstring>

#include "base/engine_log.h"
#include "engine/sm2/internal.h"

using namespace tevo::engine;

namespace {

// Frees the container after wiping the private scalar.
void wipeAndFree(da_sm2_ca_data_t *p) {
    // The wipe has to come before the free, after which the bytes can no longer be reached. The
    // tests skip a container whose scalar is absent or empty.
    if (p->privkey != nullptr && p->privkey->data != nullptr && p->privkey->length > 0) {
        OPENSSL_cleanse(p->privkey->data, static_cast<size_t>(p->privkey->length));
    }
    da_sm2_ca_data_t_free(p);
}
using CaDataPtr = OsslPtr<da_sm2_ca_data_t, wipeAndFree>;

bool is32(const ASN1_STRING *s) { return s != nullptr && s->length == 32; }

}  // namespace

EngineResult TEVO_Openssl_DA_SM2_KeyPair2GMType(const uint8_t *pucDer, uint32_t uiDerLen,
                                                ECCPUBLICKEYBLOB *pPubKey, ECCPRIVATEKEYBLOB *pPriKey) {
    if (pucDer == nullptr || uiDerLen == 0 || pPubKey == nullptr || pPriKey == nullptr) {
        TEVO_ELOG_RV("TEVO_Openssl_DA_SM2_KeyPair2GMType", kErrArgument);
        return kErrArgument;
    }
    const unsigned char *p = pucDer;
    CaDataPtr data(d2i_da_sm2_ca_data_t(nullptr, &p, static_cast<long>(uiDerLen)));
    // The decoder moves p past what it consumed, so p short of the end means trailing bytes, which
    // are refused. The length checks keep the 32-byte copies below within their sources.
    if (!data || p != pucDer + uiDerLen || !is32(data->pubkey_x) || !is32(data->pubkey_y) ||
        !is32(data->privkey)) {
        TEVO_ELOG_MSG("TEVO_Openssl_DA_SM2_KeyPair2GMType, pdata not dumped (it may hold a private key), "
                      "length = %u\n",
                      uiDerLen);
        TEVO_ELOG_MSG("TEVO_Openssl_DA_SM2_KeyPair2GMType->d2i_da_sm2_ca_data_t\n");
        TEVO_ELOG_RV("TEVO_Openssl_DA_SM2_KeyPair2GMType", kErrConvert);
        return kErrConvert;
    }
    std::memset(pPubKey, 0, sizeof *pPubKey);
    std::memset(pPriKey, 0, sizeof *pPriKey);
    pPubKey->BitLen = 256;
    pPriKey->BitLen = 256;
    // Each value fills bytes 32 to 63 of its field; the memset above provides the zeros before it.
    std::memcpy(pPubKey->XCoordinate + 32, data->pubkey_x->data, 32);
    std::memcpy(pPubKey->YCoordinate + 32, data->pubkey_y->data, 32);
    std::memcpy(pPriKey->PrivateKey + 32, data->privkey->data, 32);
    return kOk;
}
