// The content types of the two message dialects: PKCS#7 and the GM/T 0010
// SM2 dialect.  GM signed data is made by building PKCS#7 signed data and
// rewriting its two content-type OIDs, and read by rewriting them back.
#pragma once

#include <cstdint>
#include <vector>

namespace tevo::services::messages {

inline constexpr char kOidPkcs7Data[] = "1.2.840.113549.1.7.1";
inline constexpr char kOidPkcs7Signed[] = "1.2.840.113549.1.7.2";
inline constexpr char kOidPkcs7Enveloped[] = "1.2.840.113549.1.7.3";
inline constexpr char kOidGmData[] = "1.2.156.10197.6.1.4.2.1";
inline constexpr char kOidGmSigned[] = "1.2.156.10197.6.1.4.2.2";
inline constexpr char kOidGmEnveloped[] = "1.2.156.10197.6.1.4.2.3";

// Rewrite directions.
inline constexpr uint32_t kToPkcs7Oids = 0;
inline constexpr uint32_t kToGmOids = 1;

// Results of s_saf_checkSM2Pkcs7Type.
inline constexpr int32_t kTypeMatches = 0;
inline constexpr int32_t kTypeUnparsable = -1;
inline constexpr int32_t kTypeOther = -2;

// 0 when `msg` parses as a PKCS#7 ContentInfo whose content type's dotted
// text begins with `expectedOid`; -1 when it does not parse; -2 for another
// type (logged "s_saf_checkSM2Pkcs7Type:oid not match [%s] [%s]\n").
int32_t s_saf_checkSM2Pkcs7Type(const uint8_t *msg, uint32_t msgLen, const char *expectedOid);

// Rewrites the content types of DER signed data into `out`: direction 1
// (kToGmOids) writes 1.2.156.10197.6.1.4.2.2 / .2.1, direction 0
// (kToPkcs7Oids) 1.2.840.113549.1.7.2 / .7.1; anything else gives
// SAR_NotSupportYetErr.
//
// Only this shape is taken, each element in definite-length DER:
//   SEQUENCE { OID signedData (either dialect),
//              [0] { SEQUENCE { INTEGER, SET,
//                               SEQUENCE { OID data (either dialect) [, [0] {...}] },
//                               [0] certificates OPTIONAL,
//                               SET signerInfos } } }
// with no byte before, between or after these elements.  Anything else — a
// crls [1] element, a missing element, another content type, an indefinite
// length, a length running past its parent, trailing bytes — is refused
// with SAR_IndataErr (logged) and `out` is left empty.  The elements between
// and inside are copied byte for byte; every length written is recomputed
// in minimal DER.  The result is at most 6 bytes longer than the input (the
// GM OIDs are one byte longer, and four length fields may each grow by one).
// SAR_MemoryErr when the output cannot be allocated.
uint32_t s_saf_replaceSM2Pkcs7SignedOID(uint32_t direction, const uint8_t *in, uint32_t inLen,
                                        std::vector<uint8_t> *out);

// How much longer than its input a rewritten message can be.
inline constexpr uint32_t kRewriteGrowth = 6;

}  // namespace tevo::services::messages
