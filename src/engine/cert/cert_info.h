// Certificate information for the SAF layer: version, serial number,
// signature algorithm, names, validity and public key, and the values of
// one kind of name attribute.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine_result.h"

// Information types of TEVO_Openssl_GetCertificateInfo.
inline constexpr uint32_t kCertInfoVersion = 6;        // "V1", "V2", "V3"
inline constexpr uint32_t kCertInfoSerial = 7;         // content bytes, lower-case hex
inline constexpr uint32_t kCertInfoSignatureAlg = 8;   // OpenSSL's long name, else the dotted OID
inline constexpr uint32_t kCertInfoIssuer = 9;         // "/C=CN/O=.../CN=..." in GBK
inline constexpr uint32_t kCertInfoValidity = 16;      // "notbefore:...\nnotafter:..." in UTC+8
inline constexpr uint32_t kCertInfoSubject = 17;
inline constexpr uint32_t kCertInfoPublicKeyBits = 18;  // the subjectPublicKey as a DER BIT STRING

// Every type but 18 gives a text: it is written with a terminating zero,
// which the capacity *puiOutLen must hold; the length reported excludes it.
// Type 18 writes the DER bytes.  Too small a capacity stores the needed
// length (with the zero for texts) and gives -500 (-501 for type 18).
// -501 for a missing argument, -27 when the certificate does not parse,
// -510 for another type.
EngineResult TEVO_Openssl_GetCertificateInfo(const uint8_t *pucCert, uint32_t uiCertLen, uint32_t uiType,
                                             uint8_t *pucOut, uint32_t *puiOutLen);

// Name attribute values: 0x21 ... 0x23 the issuer's commonName,
// organizationName, organizationalUnitName; 0x31 ... 0x34 the subject's
// commonName, organizationName, organizationalUnitName, emailAddress.  Every
// attribute of the kind, in encoded order, joined by a line feed, as GBK
// text (output as for the texts above).  -501 for a missing argument or
// another type, -27, -500, -35 when the name has no such attribute.
EngineResult TEVO_Openssl_GetDN(const uint8_t *pucCert, uint32_t uiCertLen, uint32_t uiType, uint8_t *pucOut,
                                uint32_t *puiOutLen);

namespace tevo::engine::cert {
// The values of the two functions above: the information of one type (for
// type 18 the DER bytes) and the name attribute values, with the same
// results and engine log lines but for the buffer's.
EngineResult certificateInfo(const uint8_t *der, uint32_t derLen, uint32_t type, std::string *out);
EngineResult nameValues(const uint8_t *der, uint32_t derLen, uint32_t type, std::string *out);
}  // namespace tevo::engine::cert
