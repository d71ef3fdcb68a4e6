// Certificate services: the trusted root and CA lists of the configuration,
// verification of a user certificate against them, the validity-period and
// signer checks made before signing, the CRL check, and the certificate
// information queries.  Every routine returns 0 or a library result code and
// logs its failures.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services {

using CertBytes = std::vector<uint8_t>;

// Chain search buffers: a decoded list entry must fit in this many bytes.
inline constexpr uint32_t kMaxChainCertLen = 4096;
// A root or CA certificate handed to the caller is at most this long.
inline constexpr uint32_t kMaxListCertLen = 8192;

uint32_t S_SAF_GetRootCaCertificateCount(const SafAppHandle *h, uint32_t *count);
uint32_t S_SAF_GetCaCertificateCount(const SafAppHandle *h, uint32_t *count);
// The DER of the index-th entry (0x02000310 beyond the list, 0x02000320 when
// it does not decode or is longer than kMaxListCertLen).
uint32_t S_SAF_GetRootCaCertificate(const SafAppHandle *h, uint32_t index, CertBytes *out);
uint32_t S_SAF_GetCaCertificate(const SafAppHandle *h, uint32_t index, CertBytes *out);

// The issuer of `cert` among `list` (Base64 DER texts, in order): by key
// identifier (the certificate's authority key identifier equal to an
// entry's subject key identifier), else by name (the certificate's issuer
// text equal to an entry's subject text).  0x02000310 when none is;
// 0x02000320 when an entry met on the way does not decode.
uint32_t findCACert(const uint8_t *cert, uint32_t certLen, const std::vector<std::string> &list, CertBytes *out);

// notBefore at or before `now` and notAfter after it: 0; else 0x02000317
// (not yet valid, also when notBefore cannot be compared) or 0x02000318
// (expired).  0x02000320 when the certificate does not parse.
uint32_t verifyCertValidity(const uint8_t *cert, uint32_t certLen);
uint32_t verifyCertValidityAt(const uint8_t *cert, uint32_t certLen, std::time_t now);

// User certificate -> CA from the CA list -> root from the root list:
// issuers found, all three within their validity, both signatures
// verified, the user certificate not revoked.
uint32_t S_SAF_VerifyCertificate(const SafAppHandle *h, const uint8_t *cert, uint32_t certLen);

// The signer check: the container's signing certificate must be readable;
// with `checkFlag` 1 it must also be within its validity and not revoked.
uint32_t ReadSignCertAndVerifyCertValidity(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                           uint32_t checkFlag);

// 0 when the certificate is not listed in the CRL; 0x02000316 when it is
// and for any failure of the check (an unreadable certificate or CRL).
uint32_t S_SAF_VerifyCertificateByCrl(const SafAppHandle *h, const uint8_t *cert, uint32_t certLen,
                                      const uint8_t *crl, uint32_t crlLen);

// Information of one type as text (or bytes for types 8 and 9), see
// SAF_GetCertificateInfo.
uint32_t S_SAF_GetCertificateInfo(const SafAppHandle *h, const uint8_t *cert, uint32_t certLen, uint32_t infoType,
                                  std::string *out);
// The subjectPublicKey bits without the unused-bit octet when it is 0.
uint32_t getCertPublicKey(const uint8_t *cert, uint32_t certLen, CertBytes *out);
// The DER SEQUENCE OF Extension; empty when the certificate has none.
uint32_t getCertExtensions(const uint8_t *cert, uint32_t certLen, CertBytes *out);
// Fields of the certificate-kind extension "1.2.86.21.1.3" (types 0x10001 ... 0x10004).
uint32_t TEVO_Ext_GetCertType(const uint8_t *cert, uint32_t certLen, uint32_t infoType, std::string *out);

// An extension of one kind (17 ... 28; 28 by the caller's OID) as text.
uint32_t S_SAF_GetExtTypeInfo(const SafAppHandle *h, const uint8_t *cert, uint32_t certLen, uint32_t extType,
                              const uint8_t *oid, uint32_t oidLen, std::string *out);

}  // namespace tevo::services
