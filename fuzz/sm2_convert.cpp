// The SM2 ciphertext and signature conversions (engine/sm2/sm2_convert.h) on
// arbitrary input, each result converted back: DER or raw 04 || x || y || C3
// || C2 to the device-form blob and back to DER; raw x || y || C3 || C2 to
// DER; the input as a device-form blob to DER; DER or raw r || s signatures
// to the engine form and back.
#include "engine/sm2/sm2_convert.h"

#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

constexpr uint32_t kHeader = ECCCIPHERBLOB_HEADER_LEN;

const ECCCIPHERBLOB *asBlob(const Block &b) { return reinterpret_cast<const ECCCIPHERBLOB *>(b.data()); }

// DER of a device-form blob, measured first, into a buffer of exactly that size.
Block blobToDer(const ECCCIPHERBLOB *blob) {
    const EngineResult n = ECCCipherBlob2Asn1(blob, nullptr);
    FUZZ_CHECK(n > 0);
    Block der(static_cast<size_t>(n));
    FUZZ_CHECK(ECCCipherBlob2Asn1(blob, der.data()) == n);
    return der;
}

// Device-form blob of DER or raw input, in the documented 164 + input bytes.
Block toBlob(const Block &in, EngineResult *rv) {
    Block blob(kHeader + in.size());
    *rv = Asn12ECCCipherBlob(in.data(), in.len(), reinterpret_cast<ECCCIPHERBLOB *>(blob.data()));
    if (*rv >= 0) {
        FUZZ_CHECK(static_cast<uint32_t>(*rv) == kHeader + asBlob(blob)->CipherLen);
        FUZZ_CHECK(static_cast<size_t>(*rv) <= blob.size());
    }
    return blob;
}

bool sameBlob(const Block &a, const Block &b) {
    const uint32_t n = asBlob(a)->CipherLen;
    return n == asBlob(b)->CipherLen && std::memcmp(a.data(), b.data(), kHeader + n) == 0;
}

void cipherRoundTrip(const Block &in) {
    EngineResult rv = 0;
    const Block blob = toBlob(in, &rv);
    if (rv < 0) return;
    const Block der = blobToDer(asBlob(blob));
    const Block again = toBlob(der, &rv);
    FUZZ_CHECK(rv >= 0);
    FUZZ_CHECK(sameBlob(blob, again));
}

void rawCipherToDer(const Block &in) {
    const EngineResult n = SM2Cipher2Asn1(in.data(), in.len(), nullptr);
    if (n < 0) return;
    FUZZ_CHECK(in.size() >= 96);
    FUZZ_CHECK(static_cast<size_t>(n) <= 110 + (in.size() - 96) + 4);
    Block der(static_cast<size_t>(n));
    FUZZ_CHECK(SM2Cipher2Asn1(in.data(), in.len(), der.data()) == n);
    EngineResult rv = 0;
    const Block blob = toBlob(der, &rv);
    FUZZ_CHECK(rv >= 0);
    // x, y and the hash, right-aligned in their fields, and C2.
    const uint8_t *b = blob.data();
    FUZZ_CHECK(std::memcmp(b + 32, in.data(), 32) == 0 && std::memcmp(b + 96, in.data() + 32, 32) == 0 &&
               std::memcmp(b + 128, in.data() + 64, 32) == 0);
    FUZZ_CHECK(asBlob(blob)->CipherLen == in.size() - 96);
    FUZZ_CHECK(std::memcmp(b + kHeader, in.data() + 96, in.size() - 96) == 0);
}

void deviceBlobToDer(const Block &in) {
    // A caller's blob really holds its CipherLen bytes.
    if (in.size() < kHeader || asBlob(in)->CipherLen > in.size() - kHeader) return;
    const Block blob(in.data(), kHeader + asBlob(in)->CipherLen);
    const Block der = blobToDer(asBlob(blob));
    EngineResult rv = 0;
    const Block back = toBlob(der, &rv);
    FUZZ_CHECK(rv >= 0);
    // The zero-padded halves of x and y are not carried.
    Block expected(blob.data(), blob.size());
    std::memset(expected.data(), 0, 32);
    std::memset(expected.data() + 64, 0, 32);
    FUZZ_CHECK(sameBlob(expected, back));
}

void signatureRoundTrip(const Block &in) {
    // Engine form: r and s in the first 32 bytes of their fields; device
    // form: in the last 32.
    ECCSIGNATUREBLOB sig;
    if (Asn12SM2Sign(in.data(), in.len(), &sig) != 0) return;
    ECCSIGNATUREBLOB device{};
    std::memcpy(device.r + 32, sig.r, 32);
    std::memcpy(device.s + 32, sig.s, 32);
    const EngineResult n = ECCSignBlob2Asn1(&device, nullptr);
    FUZZ_CHECK(n > 0 && n <= 72);
    Block der(static_cast<size_t>(n));
    FUZZ_CHECK(ECCSignBlob2Asn1(&device, der.data()) == n);
    ECCSIGNATUREBLOB back;
    FUZZ_CHECK(Asn12SM2Sign(der.data(), der.len(), &back) == 0);
    FUZZ_CHECK(std::memcmp(&sig, &back, sizeof sig) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block in(data, size);
    cipherRoundTrip(in);
    rawCipherToDer(in);
    deviceBlobToDer(in);
    signatureRoundTrip(in);
    return 0;
}
