// The authority's reply to an RFC 3161 request, and the attribute the token
// becomes.  Split from the exchange so that the reply handling can be driven
// with any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <openssl/pkcs7.h>

namespace tevo::services::timestamp {

// Takes the timeStampToken out of a DER TimeStampResp.
//
// `digestAlg` exactly "sm3": by position, without decoding: the response's
// outer SEQUENCE, then the PKIStatusInfo SEQUENCE skipped whole; the rest of
// the outer SEQUENCE's content is the token.  Every length is checked
// against the bytes received:
//   - outer SEQUENCE or PKIStatusInfo missing, or running past the response
//     (a truncated response): SAR_SignedDataEncodeErr;
//   - nothing after the PKIStatusInfo (a refusal without a token):
//     SAR_TspResponseErr;
//   - what follows is not one whole SEQUENCE filling the rest:
//     SAR_SignedDataEncodeErr.
// Any other name: decoded as a TimeStampResp (SAR_TspResponseErr when it
// does not decode or holds no token); the token must be signed data
// (SAR_SignedDataEncodeErr otherwise).
// The PKIStatus is not examined in either case.  Failures are logged.
uint32_t tokenFromReply(std::string_view digestAlg, const uint8_t *reply, size_t replyLen,
                        std::vector<uint8_t> *token);

// Adds `token` (a DER ContentInfo) to the signer info's unauthenticated
// attributes as id-smime-aa-timeStampToken, its bytes written as they are.
// `sm3Branch` only selects the log line of a failure.  SAR_Ok or
// SAR_SignedDataEncodeErr (logged).
uint32_t attachToken(PKCS7_SIGNER_INFO *signerInfo, const std::vector<uint8_t> &token, bool sm3Branch);

}  // namespace tevo::services::timestamp
