// SC_ParseDAKeyPair: the separator-delimited text format of an enveloped
// key pair (layout in enveloped_key_pair.h).
#include <cstring>
#include <new>
#include <string_view>

#include "engine/base64/base64.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_convert.h"
#include "services/key_pairs/enveloped_key_pair.h"
#include "skf.h"

namespace tevo::services::key_pairs {

namespace {

constexpr size_t kFieldCount = 5;
constexpr size_t kSm2PointLen = 65;

// The Base64 field's bytes; false when the field is not Base64, is empty
// or decodes to more than `maxLen` bytes.
bool decodeField(std::string_view field, uint32_t maxLen, std::vector<uint8_t> *out) {
    // A cheap limit before anything is allocated. For maxLen 1024 it allows 4 * (341 + 1) = 1368
    // characters, which can decode to 1026 bytes, so the exact limit is tested again once the
    // length is known.
    if (field.empty() || field.size() > 4 * (static_cast<size_t>(maxLen) / 3 + 1)) return false;
    const auto *in = reinterpret_cast<const uint8_t *>(field.data());
    std::vector<uint8_t> bytes(TEVO_Openssl_Base64DecodeBound(field.size()));
    uint32_t n = 0;
    if (TEVO_Openssl_Base64Decode(in, static_cast<uint32_t>(field.size()), bytes.data(), bytes.size(), &n) != 0)
        return false;
    // The block decoder counts the padding as data.
    const uint32_t pads = TEVO_Openssl_Base64PadCount(in, field.size());
    // For "QUI=" the decoder reports 3 bytes and there is 1 pad, which leaves the 2 real ones. The
    // comparison keeps the unsigned subtraction from wrapping.
    n = n >= pads ? n - pads : 0;
    if (n == 0 || n > maxLen) return false;
    bytes.resize(n);
    *out = std::move(bytes);
    return true;
}

// 1 to 8 hexadecimal digits.
bool parseHex(std::string_view field, uint32_t *value) {
    // Eight digits fill the 32 bits exactly, so the shift below never pushes a digit out.
    if (field.empty() || field.size() > 8) return false;
    uint32_t v = 0;
    for (char c : field) {
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        // "401" builds up as 0x4, 0x40, 0x401.
        v = v << 4 | d;
    }
    *value = v;
    return true;
}

bool takenSymmAlg(uint32_t id) { return id == SGD_SM4_ECB || id == SKF_EXT_3DES_ECB; }

// The device-form blob of an SM2 wrapped key (DER SM2Cipher or raw).
bool sm2WrappedKeyBlob(const std::vector<uint8_t> &wrapped, std::vector<uint8_t> *blob) {
    // The cipher text is itself a part of the wrapped bytes and so cannot be longer than they are,
    // which makes this buffer large enough before the real length is known.
    std::vector<uint8_t> b(ECCCIPHERBLOB_HEADER_LEN + wrapped.size(), 0);
    auto *cipher = reinterpret_cast<ECCCIPHERBLOB *>(b.data());
    const EngineResult n = Asn12ECCCipherBlob(wrapped.data(), static_cast<uint32_t>(wrapped.size()), cipher);
    if (n < 0 || cipher->CipherLen == 0 || cipher->CipherLen > kMaxSymmKeyLen) return false;
    // Drops the unused tail: with a 16-byte cipher text the blob ends up as the header plus 16
    // bytes.
    b.resize(ECCCIPHERBLOB_HEADER_LEN + cipher->CipherLen);
    *blob = std::move(b);
    return true;
}

// Splits the text first and then checks the fields from left to right, so the code returned names
// the first one refused. The results gather in a local value that is moved to *out at the very
// end, which leaves *out untouched on failure.
int32_t parse(std::string_view text, char separator, EnvelopedKeyPair *out) {
    // An optional line end and terminating zero close the text.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    // The fields are views into the caller's text, not copies.
    std::string_view fields[kFieldCount];
    size_t count = 0;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        // Tested before the store, so a sixth field is refused instead of being written past the
        // array. The last field has no separator after it: find gives npos, the rest of the text
        // is taken and the loop ends.
        if (count == kFieldCount) return kParseBadEnvelope;
        fields[count++] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Catches texts with too few fields; "SM2,401" stops with a count of 2.
    if (count != kFieldCount) return kParseBadEnvelope;

    EnvelopedKeyPair k;
    // The match is exact, so "sm2" is refused. The key type also settles which plaintext form the
    // private key has.
    if (fields[0] == "SM2") {
        k.kind = KeyKind::Sm2;
        k.form = PrivateKeyForm::Sm2CaData;
    } else if (fields[0] == "RSA") {
        k.kind = KeyKind::Rsa;
        k.form = PrivateKeyForm::RsaPrivateKey;
    } else {
        return kParseBadKeyType;
    }
    if (!parseHex(fields[1], &k.symmAlgId) || !takenSymmAlg(k.symmAlgId)) return kParseBadSymmAlg;

    std::vector<uint8_t> wrapped;
    if (!decodeField(fields[2], kMaxWrappedKeyLen, &wrapped)) return kParseBadWrappedKey;
    if (k.kind == KeyKind::Sm2) {
        if (!sm2WrappedKeyBlob(wrapped, &k.wrappedKey)) return kParseBadWrappedKey;
    } else {
        k.wrappedKey = std::move(wrapped);
    }
    if (!decodeField(fields[3], kMaxEncryptedPrivateKeyLen, &k.encryptedPrivateKey)) return kParseBadPrivateKey;
    if (!decodeField(fields[4], kMaxPublicKeyLen, &k.publicKey)) return kParseBadPublicKey;
    if (k.kind == KeyKind::Sm2 && (k.publicKey.size() != kSm2PointLen || k.publicKey[0] != 0x04))
        return kParseBadPublicKey;
    // The converted key is thrown away; the conversion serves only to check that the field parses
    // as an RSA public key.
    GoaRsaPublicKey rsa{};
    if (k.kind == KeyKind::Rsa &&
        TEVO_Openssl_DER2GOA_RSAPubkey(k.publicKey.data(), static_cast<uint32_t>(k.publicKey.size()), &rsa) != 0)
        return kParseBadPublicKey;
    *out = std::move(k);
    return kParseOk;
}

}  // namespace

int32_t SC_ParseDAKeyPair(const uint8_t *text, uint32_t len, char separator, EnvelopedKeyPair *out) {
    if (!text || !len || !out || (separator != ',' && separator != '-')) return kParseBadEnvelope;
    // Refused before any allocation; the limit also keeps the later casts of field sizes to 32
    // bits exact.
    if (len > kMaxEnvelopeLen) return kParseTooLong;
    try {
        return parse(std::string_view(reinterpret_cast<const char *>(text), len), separator, out);
    } catch (const std::bad_alloc &) {
        return kParseNoMemory;
    }
}

}  // namespace tevo::services::key_pairs
