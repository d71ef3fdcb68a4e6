// Verification: the validity period, the three-level chain, the signer
// check before signing and the CRL check.
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "base/log.h"
#include "device/companions.h"
#include "engine/cert/cert_crl.h"
#include "engine/cert/cert_parse.h"
#include "engine/cert/cert_verify.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/certificates/chain_search.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services {

namespace {

constexpr uint32_t kSignCertBufLen = 0x80000;
constexpr char kSignCertLabel[] = "LAB_USERCERT_SIG";
constexpr uint32_t kSignCertLabelType = 7;

uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

}  // namespace

namespace certs {

uint32_t validityAt(const X509 *x, std::time_t now) {
    // X509_cmp_time: -1 when the time is at or before `now`, 1 after it, 0
    // when it cannot be compared.
    if (X509_cmp_time(X509_get0_notBefore(x), &now) != -1) {
        TEVO_LOG_ERR("verifyCertValidity, cmpare notBefore failed \n");
        return SAR_CertNotYetValidErr;
    }
    if (X509_cmp_time(X509_get0_notAfter(x), &now) == -1) {
        TEVO_LOG_ERR("verifyCertValidity, cmpare notAfter failed \n");
        return SAR_CertHasExpiredErr;
    }
    return SAR_Ok;
}

}  // namespace certs

namespace {

// The validity windows of the latest certificates checked, keyed by their
// exact bytes: a signer who signs again and again with the same key does not
// have its certificate parsed every time (parsing is the dearest step).
struct ValidityWindow {
    CertBytes der;
    bool notBeforeKnown = false, notAfterKnown = false;
    std::time_t notBefore = 0, notAfter = 0;
};

struct RecentWindows {
    std::mutex mu;
    std::array<ValidityWindow, 4> slots;
    size_t next = 0;
};

RecentWindows &recentWindows() {
    static RecentWindows r;
    return r;
}

bool utcTime(const ASN1_TIME *t, std::time_t *out) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return false;
    *out = timegm(&tm);
    return true;
}

// The window of `cert`, from the recent ones or by parsing it; false when it
// does not parse.
bool windowOf(const uint8_t *cert, uint32_t certLen, ValidityWindow *w) {
    RecentWindows &r = recentWindows();
    {
        std::lock_guard<std::mutex> lock(r.mu);
        for (const ValidityWindow &s : r.slots)
            if (s.der.size() == certLen && certLen && std::memcmp(s.der.data(), cert, certLen) == 0) {
                *w = s;
                return true;
            }
    }
    engine::cert::X509Ptr x = engine::cert::parseCert(cert, certLen);
    if (!x) return false;
    w->der.assign(cert, cert + certLen);
    w->notBeforeKnown = utcTime(X509_get0_notBefore(x.get()), &w->notBefore);
    w->notAfterKnown = utcTime(X509_get0_notAfter(x.get()), &w->notAfter);
    std::lock_guard<std::mutex> lock(r.mu);
    r.slots[r.next] = *w;
    r.next = (r.next + 1) % r.slots.size();
    return true;
}

}  // namespace

uint32_t verifyCertValidityAt(const uint8_t *cert, uint32_t certLen, std::time_t now) {
    ValidityWindow w;
    if (!windowOf(cert, certLen, &w)) {
        TEVO_LOG_ERR("verifyCertValidity, parse cert failed,certLen = %d\n", static_cast<int>(certLen));
        return SAR_CertEncodeErr;
    }
    // As validityAt: valid from notBefore (inclusive), expired from notAfter
    // (inclusive); a notBefore that cannot be read is not yet valid, a
    // notAfter that cannot be read never expires.
    if (!w.notBeforeKnown || w.notBefore > now) {
        TEVO_LOG_ERR("verifyCertValidity, cmpare notBefore failed \n");
        return SAR_CertNotYetValidErr;
    }
    if (w.notAfterKnown && w.notAfter <= now) {
        TEVO_LOG_ERR("verifyCertValidity, cmpare notAfter failed \n");
        return SAR_CertHasExpiredErr;
    }
    return SAR_Ok;
}

uint32_t verifyCertValidity(const uint8_t *cert, uint32_t certLen) {
    return verifyCertValidityAt(cert, certLen, std::time(nullptr));
}

uint32_t S_SAF_VerifyCertificate(const SafAppHandle *h, const uint8_t *cert, uint32_t certLen) {
    engine::cert::X509Ptr user = engine::cert::parseCert(cert, certLen);
    certs::ListCert ca, root;
    uint32_t rv = user ? certs::findIssuer(user.get(), h->CAs, &ca) : SAR_CertEncodeErr;
    if (!user) TEVO_LOG_ERR("findCACert, TEVO_Openssl_GetCertificateInfo rv = %d\n", engine::kErrCertParse);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, CA, findCACert rv = 0x%08X\n", rv);
        return rv;
    }
    // An issuer is found only among entries that parse.
    rv = certs::findIssuer(ca.x.get(), h->rootCAs, &root);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, rootCA, findCACert rv = 0x%08X\n", rv);
        return rv;
    }
    const std::time_t now = std::time(nullptr);
    if ((rv = certs::validityAt(user.get(), now)) != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, usrCert, verifyCertValidity rv = 0x%08X\n", rv);
        return rv;
    }
    if ((rv = certs::validityAt(ca.x.get(), now)) != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, CA, verifyCertValidity rv = 0x%08X\n", rv);
        return rv;
    }
    if ((rv = certs::validityAt(root.x.get(), now)) != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, rootCA, verifyCertValidity rv = 0x%08X\n", rv);
        return rv;
    }
    EngineResult e = engine::cert::verifySignature(certLen, user.get(), ca.x.get());
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, usrCert, TEVO_Openssl_VerifyCertSign rv = %d\n", e);
        return SAR_CertVerifyErr;
    }
    e = engine::cert::verifySignature(u32(ca.der.size()), ca.x.get(), root.x.get());
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, CA, TEVO_Openssl_VerifyCertSign rv = %d\n", e);
        return SAR_CertVerifyErr;
    }
    if (device::certRevoked(cert, certLen)) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificate, tc_check_cert_revoke revoked\n");
        return SAR_CertRevokedErr;
    }
    return SAR_Ok;
}

uint32_t ReadSignCertAndVerifyCertValidity(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                           uint32_t checkFlag) {
    // A signing certificate is at most 512 KiB.
    CertBytes cert;
    uint32_t rv = S_SAF_Ext_ReadLabel(h, containerName, nameLen, reinterpret_cast<const uint8_t *>(kSignCertLabel),
                                      sizeof kSignCertLabel - 1, kSignCertLabelType, &cert);
    if (rv == SAR_Ok && cert.size() > kSignCertBufLen) rv = SAR_IndataErr;
    const auto len = static_cast<uint32_t>(cert.size());
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("ReadSignCertAndVerifyCertValidity, S_SAF_Ext_ReadLabel rv = 0x%08X\n", rv);
        return SAR_CertNotFoundErr;
    }
    if (checkFlag != 1) return SAR_Ok;
    if ((rv = verifyCertValidity(cert.data(), len)) != SAR_Ok) {
        TEVO_LOG_ERR("ReadSignCertAndVerifyCertValidity, verifyCertValidity signcert rv = 0x%08X\n", rv);
        return rv;
    }
    if (device::certRevoked(cert.data(), len)) {
        TEVO_LOG_ERR("ReadSignCertAndVerifyCertValidity, tc_check_cert_revoke revoked\n");
        return SAR_CertRevokedErr;
    }
    return SAR_Ok;
}

uint32_t S_SAF_VerifyCertificateByCrl(const SafAppHandle *, const uint8_t *cert, uint32_t certLen, const uint8_t *crl,
                                      uint32_t crlLen) {
    EngineResult e = TEVO_Openssl_CheckCertByCrl(cert, certLen, crl, crlLen, nullptr);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_VerifyCertificateByCrl, TEVO_Openssl_CheckCertByCrl rv = %d\n", e);
        return SAR_CertRevokedErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
