/*
 * Computes digests by one of two paths, chosen in digestOf. SM3 without a public key is read whole
 * into memory and hashed in a single call; every other request runs through a HashObject that is
 * created, updated piece by piece and then finished. The second path holds one piece in memory,
 * whatever the input's size.
 */
#include "hashing.h"

#include <algorithm>
#include <stdexcept>

#include "library_limits.h"
#include "session.h"

namespace saftool {
namespace {

constexpr size_t kPieceLen = 1 << 20;

// SM3 without Z: SAF_Hash takes the data in one call, so it is read whole.
Bytes plainSm3(InputFile &in) {
    const std::string limit = "SM3 without a signer's Z goes through one SAF_Hash call, which takes 1 to " +
                              std::to_string(kMaxCallLen) +
                              " bytes (SHA-1, SHA-256 and SM3 with --cert or --container take any length)";
    Bytes data = readAll(in, kMaxCallLen, limit);
    // Empty input is refused here, while the hash object path gives a digest for it.
    if (data.empty()) throw std::runtime_error(in.name() + " is empty: " + limit);
    Bytes digest(32);
    SGD_UINT32 len = static_cast<SGD_UINT32>(digest.size());
    check(SAF_Hash(kHashSm3, data.data(), static_cast<SGD_UINT32>(data.size()), nullptr, 0, nullptr, 0, digest.data(),
                   &len),
          "SAF_Hash");
    digest.resize(len);
    return digest;
}

}  // namespace

HashObject::HashObject(uint32_t alg, const Bytes &publicKey, const std::string &signerId) {
    // Empty values go to the library as null with length 0. The casts are there because its C
    // interface takes pointers to non-const.
    auto *key = publicKey.empty() ? nullptr : const_cast<SGD_UCHAR *>(publicKey.data());
    auto *id = signerId.empty() ? nullptr : reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(signerId.data()));
    check(SAF_CreateHashObj(&h_, alg, key, static_cast<SGD_UINT32>(publicKey.size()), id,
                            static_cast<SGD_UINT32>(signerId.size())),
          "SAF_CreateHashObj");
}

HashObject::~HashObject() {
    if (h_) SAF_DestroyHashObj(h_);
}

void HashObject::update(const uint8_t *data, size_t len) {
    // The library refuses empty updates, and longer ones than kMaxCallLen.
    while (len > 0) {
        // Data of 0x70000001 bytes goes in as two calls, of 0x70000000 bytes and 1 byte.
        const size_t n = std::min<size_t>(len, kMaxCallLen);
        check(SAF_HashUpdate(h_, const_cast<SGD_UCHAR *>(data), static_cast<SGD_UINT32>(n)), "SAF_HashUpdate");
        data += n;
        len -= n;
    }
}

Bytes HashObject::finish() {
    Bytes digest(32);
    // len goes in as the room in the buffer and comes back as the digest's length; SHA-1 gives 20
    // bytes, so the buffer is cut to that.
    SGD_UINT32 len = static_cast<SGD_UINT32>(digest.size());
    check(SAF_HashFinal(h_, digest.data(), &len), "SAF_HashFinal");
    digest.resize(len);
    return digest;
}

Bytes digestOf(InputFile &in, const DigestRequest &request, Progress &progress) {
    if (request.alg == kHashSm3 && request.publicKey.empty()) return plainSm3(in);
    HashObject hash(request.alg, request.publicKey, request.signerId);
    Bytes piece(kPieceLen);
    while (size_t n = in.read(piece.data(), piece.size())) {
        hash.update(piece.data(), n);
        progress.advance(n);
    }
    // No data: finishing without an update gives the digest of nothing.
    return hash.finish();
}

}  // namespace saftool
