// The library's limits that saftool checks before a call, so that its
// messages can name them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace saftool {

// The longest data one library call takes (pointer and 32-bit length);
// longer data is refused with 0x02000201.
inline constexpr uint64_t kMaxCallLen = 0x70000000u;
// SAF_GenRandom in software: at most this many bytes per call.
inline constexpr uint64_t kMaxRandomLen = 983039;
// SAF_Ext_AsymmDecryptData: at most this many ciphertext bytes.
inline constexpr uint64_t kMaxCiphertextLen = 3000;
// PKCS#1 v1.5 encryption: the key's length in bytes less this padding.
inline constexpr uint64_t kRsaPaddingLen = 11;
// SAF_Config's timestamp settings: the URL and the digest name.
inline constexpr size_t kMaxTsaUrlLen = 255;
inline constexpr size_t kMaxTsaDigestNameLen = 7;

}  // namespace saftool
