// Key pairs and certificates of a container, and the users of an
// application: generation, import, certificate import, multi-user files.
#include "device/gateway.h"
#include "device/gateway_call.h"

namespace tevo::device {

using gateway::call;

// Works on the application, not on a container, and is bound only for family flag 0x4.
ULONG Device::createMultiUser(ULONG fileId, ULONG size, char *pin) const {
    return call(driver_->SKF_Ext_CreateMultiUser, app_, fileId, size, pin);
}

ULONG Container::genRsaKeyPair(ULONG bits, RSAPUBLICKEYBLOB *pub) const {
    return call(driver_->SKF_GenRSAKeyPair, handle_, bits, pub);
}

ULONG Container::genEccKeyPair(ULONG algId, ECCPUBLICKEYBLOB *pub) const {
    return call(driver_->SKF_GenECCKeyPair, handle_, algId, pub);
}

// The flag picks the signing or the other certificate slot, with the same meaning as in
// exportCertificate().
ULONG Container::importCertificate(bool sign, const uint8_t *cert, ULONG len) const {
    return call(driver_->SKF_ImportCertificate, handle_, sign ? TRUE : FALSE, const_cast<BYTE *>(cert), len);
}

// The role comes from a different export in each of two families, flags 0x200 and 0x4; other
// drivers give SAR_NOTSUPPORTYETERR. The same holds for the RSA import.
ULONG Container::importEccKeyPair(const ECCPUBLICKEYBLOB *pub, const ECCPRIVATEKEYBLOB *priv) const {
    return call(driver_->importExtEccKeyPair, handle_, const_cast<ECCPUBLICKEYBLOB *>(pub),
                const_cast<ECCPRIVATEKEYBLOB *>(priv));
}

ULONG Container::importRsaKeyPair(const RSAPRIVATEKEYBLOB *priv) const {
    return call(driver_->importExtRsaKeyPair, handle_, const_cast<RSAPRIVATEKEYBLOB *>(priv));
}

// Both members are cleared even when the driver reports a failure, so the close cannot be retried.
// With nothing open the result is SAR_OK.
ULONG Container::closeReporting() {
    ULONG rv = SAR_OK;
    if (handle_) rv = call(driver_->SKF_CloseContainer, handle_);
    handle_ = nullptr;
    driver_ = nullptr;
    return rv;
}

}  // namespace tevo::device
