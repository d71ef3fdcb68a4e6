// S_SAF_Ext_ImportKeyPair: an encryption key pair delivered in enveloped
// form, unwrapped by the container's present encryption key and imported
// in its place.
#include <cstring>
#include <new>

#include "base/log.h"
#include "base/secret.h"
#include "device/skf_result.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_key_pair.h"
#include "saf.h"
#include "services/device_mgmt/device_access.h"
#include "services/key_pairs/enveloped_key_pair.h"
#include "services/key_pairs/internal.h"
#include "services/key_pairs/key_pairs.h"
#include "services/symmetric/clear_key.h"

namespace tevo::services {

namespace {

using key_pairs::EnvelopedKeyPair;
using key_pairs::KeyKind;
using key_pairs::PrivateKeyForm;
using base::WipedBuffer;
using key_pairs::Wiped;

constexpr char kRoutine[] = "S_SAF_Ext_ImportKeyPair";
constexpr uint32_t kSm2ScalarLen = 32;
// Room for what the device unwraps (an RSA block's plaintext is shorter
// than its 512-byte modulus at most).
constexpr ULONG kUnwrapRoom = 512;

// The bytes of key the symmetric algorithm takes.
uint32_t keyLengthOf(uint32_t symmAlgId) { return symmAlgId == SKF_EXT_3DES_ECB ? 24 : 16; }

// Picks the parser by the character code passed as `format`: 44 (',') and 45 ('-') go to the text
// parser, which also receives the character as its separator, and any other number goes to the SM2
// parser. A parser's own error code is only logged; the caller sees SAR_IndataErr for each of
// them.
uint32_t parse(uint32_t format, const uint8_t *data, uint32_t len, EnvelopedKeyPair *k) {
    if (format == ',' || format == '-') {
        const int32_t rv = key_pairs::SC_ParseDAKeyPair(data, len, static_cast<char>(format), k);
        if (rv != key_pairs::kParseOk) {
            TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SC_ParseDAKeyPair rv = %d\n", rv);
            return SAR_IndataErr;
        }
        return SAR_Ok;
    }
    const int32_t rv = key_pairs::SC_ParseTVGMSM2KeyPair(data, len, k);
    if (rv != key_pairs::kParseOk) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SC_ParseTVGMSM2KeyPair rv = 0x%08X\n", static_cast<uint32_t>(rv));
        return SAR_IndataErr;
    }
    return SAR_Ok;
}

// The symmetric key, unwrapped on the device with the encryption key pair.
uint32_t unwrap(const device::Container &c, const EnvelopedKeyPair &k, WipedBuffer *key, uint32_t *keyLen) {
    // Carries the room of the buffer into the driver call and the length of the unwrapped key out
    // of it.
    ULONG n = static_cast<ULONG>(key->size());
    ULONG skf;
    if (k.kind == KeyKind::Sm2) {
        // The wrapped bytes are read directly as the driver's cipher blob, so for an SM2 envelope
        // the parser must have left them in that layout. The RSA branch passes its bytes as a
        // plain block with a length.
        skf = c.eccDecrypt(SKF_KEYUSAGE_ENCRYPT, reinterpret_cast<const ECCCIPHERBLOB *>(k.wrappedKey.data()),
                           key->data(), &n);
        if (skf != SAR_OK) TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SKF_ECCDecrypt skf_rv = 0x%08X\n", skf);
    } else {
        skf = c.rsaDecrypt(k.wrappedKey.data(), static_cast<ULONG>(k.wrappedKey.size()), key->data(), &n,
                           SKF_KEYUSAGE_ENCRYPT);
        if (skf != SAR_OK) TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SKF_RSADecrypt skf_rv = 0x%08X\n", skf);
    }
    if (skf != SAR_OK) return device::translateSkfResult(skf);
    // The unwrapped length must be exactly what the algorithm takes: 24 bytes for
    // SKF_EXT_3DES_ECB, 16 for any other identifier. A 24-byte key delivered with another
    // algorithm is therefore refused here, before any decryption is tried with it.
    if (n != keyLengthOf(k.symmAlgId)) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, symmetric key length = %u symmAlg = 0x%08X\n", n, k.symmAlgId);
        return SAR_ImportKeyErr;
    }
    *keyLen = n;
    return SAR_Ok;
}

// Builds the driver's public and private blobs from the decrypted bytes, which are either the bare
// scalar or an encoded key pair, then hands both to the device. The private blob sits in a Wiped
// holder, so each return path clears it.
uint32_t importSm2(const device::Container &c, const EnvelopedKeyPair &k, const uint8_t *plain, uint32_t plainLen) {
    ECCPUBLICKEYBLOB pub{};
    Wiped<ECCPRIVATEKEYBLOB> priv;
    if (k.form == PrivateKeyForm::Sm2Scalar) {
        if (plainLen != kSm2ScalarLen) {
            TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, private key length = %u\n", plainLen);
            return SAR_ImportKeyErr;
        }
        // Device form: each 32-byte value right-aligned in its 64-byte field.
        priv.value.BitLen = 256;
        // Both blobs start zeroed, so writing at offset 32 leaves bytes 0 to 31 of the 64-byte
        // field as leading zeros and the value keeps its magnitude.
        std::memcpy(priv.value.PrivateKey + 32, plain, kSm2ScalarLen);
        pub.BitLen = 256;
        // The delivered key is one prefix byte, then x, then y: x is at bytes 1 to 32 and y at
        // bytes 33 to 64, so at least 65 bytes must be present.
        std::memcpy(pub.XCoordinate + 32, k.publicKey.data() + 1, 32);
        std::memcpy(pub.YCoordinate + 32, k.publicKey.data() + 33, 32);
    } else {
        // This form carries a public key of its own, which the conversion writes to `pub`. It is
        // then compared with the delivered one, coordinate by coordinate, so a pair that differs
        // from the envelope's public key never reaches the device.
        const EngineResult e = TEVO_Openssl_DA_SM2_KeyPair2GMType(plain, plainLen, &pub, &priv.value);
        if (e != 0) {
            TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, TEVO_Openssl_DA_SM2_KeyPair2GMType rv = %d\n", e);
            return SAR_ImportKeyErr;
        }
        if (std::memcmp(pub.XCoordinate + 32, k.publicKey.data() + 1, 32) != 0 ||
            std::memcmp(pub.YCoordinate + 32, k.publicKey.data() + 33, 32) != 0) {
            TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, the private key is not the public key's\n");
            return SAR_KeyPairMatchErr;
        }
    }
    const ULONG skf = c.importEccKeyPair(&pub, &priv.value);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SKF_Ext_ImportECCKeyPair skf_rv = 0x%08X\n", skf);
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

// Converts the decrypted DER key to the driver's blob and imports it only if its public half
// agrees with the envelope's. The blob is wiped on every return.
uint32_t importRsa(const device::Container &c, const EnvelopedKeyPair &k, const uint8_t *plain, uint32_t plainLen) {
    Wiped<RSAPRIVATEKEYBLOB> blob;
    const EngineResult e = TEVO_Openssl_DER2RSAPrivKeyBlob(plain, plainLen, &blob.value);
    if (e != 0) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, TEVO_Openssl_DER2RSAPrivKeyBlob rv = %d\n", e);
        return SAR_ImportKeyErr;
    }
    blob.value.AlgID = SGD_RSA;
    // The delivered public key was checked by the parser; both records
    // right-align the modulus in 256 bytes and the exponent in its field.
    GoaRsaPublicKey pub{};
    // The conversion stands first in the chain, so `pub` is compared only once it has been filled;
    // a failed conversion counts as a mismatch. The exponent fields may differ in width, hence the
    // comparison of the last MAX_RSA_EXPONENT_LEN bytes, where a right-aligned value lies.
    const bool same =
        TEVO_Openssl_DER2GOA_RSAPubkey(k.publicKey.data(), static_cast<uint32_t>(k.publicKey.size()), &pub) == 0 &&
        pub.BitLen == blob.value.BitLen && std::memcmp(pub.Modulus, blob.value.Modulus, sizeof pub.Modulus) == 0 &&
        std::memcmp(pub.PublicExponent + sizeof pub.PublicExponent - MAX_RSA_EXPONENT_LEN, blob.value.PublicExponent,
                    MAX_RSA_EXPONENT_LEN) == 0;
    if (!same) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, the private key is not the public key's\n");
        return SAR_KeyPairMatchErr;
    }
    const ULONG skf = c.importRsaKeyPair(&blob.value);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SKF_Ext_ImportRSAKeyPair skf_rv = 0x%08X\n", skf);
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

// Works in two layers: the device unwraps the symmetric key, and that key then decrypts the
// private key. Both clear results live in wiping buffers local to this function, so the import has
// to finish before it returns.
uint32_t importOnDevice(key_pairs::FirstDeviceContainer &open, const EnvelopedKeyPair &k) {
    WipedBuffer key;
    if (!key.allocate(kUnwrapRoom)) return SAR_MemoryErr;
    uint32_t keyLen = 0;
    if (uint32_t rv = unwrap(open.container(), k, &key, &keyLen)) return rv;

    const uint32_t encLen = static_cast<uint32_t>(k.encryptedPrivateKey.size());
    WipedBuffer plain;
    if (!plain.allocate(encLen + kClearKeyOutputExtra)) return SAR_MemoryErr;
    // Starts as the room of the output buffer and comes back as the length of the decrypted key.
    uint32_t plainLen = static_cast<uint32_t>(plain.size());
    // `keyLen` is passed rather than the size of `key`, which is the full 512 bytes of unwrap room
    // and not the 16 or 24 bytes of the key itself.
    const uint32_t rv = S_SAF_Ext_SymmEncDecData(&open.device(), 0, k.symmAlgId, nullptr, 0, key.data(), keyLen,
                                                 k.encryptedPrivateKey.data(), encLen, plain.data(), &plainLen);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, S_SAF_Ext_SymmEncDecData rv = %d symmAlg = 0x%08X\n",
                     static_cast<int>(rv), k.symmAlgId);
        return rv;
    }
    // The import routines read `plainLen` bytes from `plain`, so a length beyond the buffer must
    // stop here.
    if (plainLen > plain.size()) return SAR_ImportKeyErr;
    return k.kind == KeyKind::Sm2 ? importSm2(open.container(), k, plain.data(), plainLen)
                                  : importRsa(open.container(), k, plain.data(), plainLen);
}

uint32_t importKeyPair(SafAppHandle *h, const char *containerName, uint32_t format, const uint8_t *data,
                       uint32_t len) {
    // The first device's handles, then the envelope, then the device work.
    devmgmt::Target first;
    // Both calls serve as checks only: `first` is not read again, and the container holder
    // receives the application handle `h` itself. A missing handle is thus reported ahead of a bad
    // envelope.
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, devmgmt::Needs::Device, &first)) return rv;
    if (uint32_t rv = devmgmt::firstDevice(*h, kRoutine, devmgmt::Needs::Application, &first)) return rv;
    EnvelopedKeyPair k;
    // Parsing comes before the lock is taken, so a malformed envelope is refused without opening
    // the container.
    if (uint32_t rv = parse(format, data, len, &k)) return rv;

    key_pairs::FirstDeviceContainer open;
    // The last argument asks for the device handle as well, because the symmetric decryption is
    // given the device and not just the container.
    if (uint32_t rv = open.open(*h, kRoutine, containerName, true)) return rv;
    const uint32_t rv = importOnDevice(open, k);
    // The container is closed whether the import worked or not. A close failure is only logged,
    // and the caller gets the import's own result.
    const ULONG closed = open.close();
    if (closed != SAR_OK) TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, SKF_CloseContainer skf_rv = 0x%08X\n", closed);
    return rv;
}

}  // namespace

uint32_t S_SAF_Ext_ImportKeyPair(SafAppHandle *h, const char *containerName, uint32_t format, const uint8_t *data,
                                 uint32_t len) {
    if (!containerName || !data || !len) return SAR_IndataErr;
    try {
        return importKeyPair(h, containerName, format, data, len);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportKeyPair, out of memory\n");
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services
