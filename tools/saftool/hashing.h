// Digests through the library: the hash object (SAF_CreateHashObj,
// SAF_HashUpdate in pieces, SAF_HashFinal) for SHA-1, SHA-256 and SM3 over
// Z || data, whatever the data's length, none included; SAF_Hash in one
// call for SM3 without Z, which the hash object does not do.
#pragma once

#include <cstdint>
#include <string>

#include "input_file.h"
#include "progress.h"
#include "saf.h"

namespace saftool {

inline constexpr uint32_t kHashSm3 = 1, kHashSha1 = 2, kHashSha256 = 4;
// The longest signer ID the library takes for Z.
inline constexpr size_t kMaxSignerIdLen = 16;

// The library's current hash object, destroyed when this goes.
class HashObject {
public:
    // SM3 with a public key (04 || x || y) and a signer ID hashes Z || data.
    HashObject(uint32_t alg, const Bytes &publicKey, const std::string &signerId);
    ~HashObject();
    HashObject(const HashObject &) = delete;
    HashObject &operator=(const HashObject &) = delete;

    void update(const uint8_t *data, size_t len);
    Bytes finish();

private:
    SGD_HANDLE h_ = nullptr;
};

struct DigestRequest {
    uint32_t alg = kHashSm3;
    Bytes publicKey;       // SM3 only: with it, the digest is SM3(Z || data)
    std::string signerId;  // with publicKey
};

// The digest of everything `in` holds, `progress` told of every piece.
Bytes digestOf(InputFile &in, const DigestRequest &request, Progress &progress);

}  // namespace saftool
