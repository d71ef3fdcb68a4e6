// Certificate extensions as text, by extension kind or by OID, with the
// identity extensions that authorities issue under equivalent OIDs.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <string>

#include "engine/core/engine_result.h"

// Extension kinds of TEVO_Openssl_GetCertExtInfo.
inline constexpr uint32_t kExtAuthorityKeyId = 17;    // 2.5.29.35
inline constexpr uint32_t kExtSubjectKeyId = 18;      // 2.5.29.14
inline constexpr uint32_t kExtKeyUsage = 19;          // 2.5.29.15
inline constexpr uint32_t kExtPrivateKeyUsage = 20;   // 2.5.29.16
inline constexpr uint32_t kExtPolicies = 21;          // 2.5.29.32
inline constexpr uint32_t kExtPolicyMappings = 22;    // 2.5.29.33
inline constexpr uint32_t kExtBasicConstraints = 23;  // 2.5.29.19
inline constexpr uint32_t kExtPolicyConstraints = 24; // 2.5.29.36
inline constexpr uint32_t kExtExtendedKeyUsage = 25;  // 2.5.29.37
inline constexpr uint32_t kExtCrlDistPoints = 26;     // 2.5.29.31
inline constexpr uint32_t kExtNetscapeCertType = 27;  // 2.16.840.1.113730.1.1
inline constexpr uint32_t kExtByOid = 28;             // the caller's dotted OID

// The matching extensions printed as text, joined by line feeds: through
// OpenSSL's extension printer with an indent of one space, or, for an
// extension it cannot print, the value's bytes with every unprintable byte
// shown as '.'.  The key identifiers print as " keyid:AB:CD:...\n"
// (authority) and " AB:CD:..." (subject).  Output as a text with a
// terminating zero within the capacity *puiOutLen; too small: the needed
// length stored and -500.  -501 for a missing argument or another kind
// (kind 28 needs the OID), -27 when the certificate does not parse, -35
// when no extension matches.
EngineResult TEVO_Openssl_GetCertExtInfo(const uint8_t *pucCert, uint32_t uiCertLen, uint32_t uiType,
                                         const uint8_t *pucOid, uint32_t uiOidLen, uint8_t *pucOut,
                                         uint32_t *puiOutLen);

namespace tevo::engine::cert {
// The OID text of kinds 17 ... 27; null for any other.
const char *oidOfKind(uint32_t type);
// The text of the extensions of a parsed certificate matching `wanted`
// (as above); -35 when none does.
EngineResult extensionsText(const X509 *x, const std::string &wanted, std::string *out);
// The value of TEVO_Openssl_GetCertExtInfo: its text, with the same results
// and engine log lines but for the buffer's.
EngineResult extensionInfo(const uint8_t *der, uint32_t derLen, uint32_t type, const uint8_t *oid, uint32_t oidLen,
                           std::string *out);
}  // namespace tevo::engine::cert
