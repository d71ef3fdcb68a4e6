// The in-memory form of an envelope: filled while one is built (then written
// out as PKCS#7, GM or CMS enveloped data) and by the CMS envelope parser
// while one is opened.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tevo::engine::cms {

inline constexpr uint32_t kEnvelopeKindPkcs7 = 1;  // outer type 1.2.840.113549.1.7.3
inline constexpr uint32_t kEnvelopeKindGm = 2;     // outer type 1.2.156.10197.6.1.4.2.3

inline constexpr size_t kMaxEnvelopeIvLen = 32;
inline constexpr size_t kMaxSymmKeyLen = 32;
inline constexpr size_t kMaxEncryptedKeyLen = 1024;
inline constexpr size_t kMaxKeyIdLen = 32;

// One recipient.  The symmetric key is wiped when the record goes.
struct RecipientRecord {
    uint32_t version = 0;
    uint32_t keyEncAlg = 0;  // SAF identifier (SGD_RSA, SGD_SM2); set by the parser
    std::array<uint8_t, kMaxSymmKeyLen> key{};
    uint32_t keyLen = 0;
    std::array<uint8_t, kMaxEncryptedKeyLen> encryptedKey{};
    uint32_t encryptedKeyLen = 0;
    std::array<uint8_t, kMaxKeyIdLen> keyId{};  // subject key identifier
    uint32_t keyIdLen = 0;

    RecipientRecord() = default;
    RecipientRecord(const RecipientRecord &) = default;
    RecipientRecord &operator=(const RecipientRecord &) = default;
    ~RecipientRecord() { OPENSSL_cleanse(key.data(), key.size()); }
};

struct EnvelopeRecord {
    uint32_t kind = 0;     // kEnvelopeKind*, set by the parser
    uint32_t version = 0;  // set by the parser
    // While building: the SAF identifier actually used (0x102, 0x401,
    // 0x402, 0x2002).  After parsing: the engine cipher type (symm.h: 101,
    // 103, 107, 108).
    uint32_t symmAlg = 0;
    std::array<uint8_t, kMaxEnvelopeIvLen> iv{};
    uint32_t ivLen = 0;
    std::vector<uint8_t> content;  // the encrypted content
    std::vector<RecipientRecord> recipients;  // room, zeroed
    uint32_t recipientCount = 0;              // the records in use

    // A zeroed record with room for `room` recipients (1 when building, 3
    // for the parser).
    explicit EnvelopeRecord(size_t room = 1) : recipients(room) {}
};

}  // namespace tevo::engine::cms
