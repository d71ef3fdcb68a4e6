// Results of the crypto engine: 0 for success, a negative code otherwise.
#pragma once

#include <cstdint>

using EngineResult = int32_t;

namespace tevo::engine {
// Must stay 0: callers such as the envelope parser write `if (EngineResult rv = ...)` and take any
// other value as failure.
inline constexpr EngineResult kOk = 0;
inline constexpr EngineResult kErrConvert = -1;         // malformed input
inline constexpr EngineResult kErrRandomOrKey = -10;    // RNG failed / key conversion failed
inline constexpr EngineResult kErrRsaKeyLoad = -12;
inline constexpr EngineResult kErrRsaEncrypt = -13;
inline constexpr EngineResult kErrRsaDecryptOrVerify = -14;
inline constexpr EngineResult kErrBase64Decode = -26;
inline constexpr EngineResult kErrCertParse = -27;
inline constexpr EngineResult kErrCertRsaSignature = -28;
inline constexpr EngineResult kErrCertRevoked = -29;
inline constexpr EngineResult kErrCrlParse = -30;
inline constexpr EngineResult kErrNotInCert = -35;
inline constexpr EngineResult kErrNoPublicKey = -48;
inline constexpr EngineResult kErrSm2Curve = -50;
inline constexpr EngineResult kErrSm2Signature = -51;
inline constexpr EngineResult kErrCipherInit = -55;
inline constexpr EngineResult kErrDecryptFinal = -57;
inline constexpr EngineResult kErrSm4Alloc = -105;
inline constexpr EngineResult kErrSm4Length = -160;
inline constexpr EngineResult kErrSm4Mode = -163;
inline constexpr EngineResult kErrSm4Padding = -164;
// The envelope writer stores the needed length in *outLen before it returns this, so the call can
// be repeated with more room.
inline constexpr EngineResult kErrBufferTooSmall = -500;
// Covers more than null pointers: a record that cannot be encoded, or a digest context already
// finished, gives it too.
inline constexpr EngineResult kErrArgument = -501;
inline constexpr EngineResult kErrMemory = -502;
// The digest code returns this when a type has no implementation available, and also when an
// underlying digest call fails.
inline constexpr EngineResult kErrUnsupported = -510;
}  // namespace tevo::engine
