// S_SAF_Ext_SymmEncDecData: ciphers with a key given in the clear.
#include "services/symmetric/clear_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "engine/symm/symm.h"
#include "saf.h"

namespace tevo::services {

namespace {

constexpr uint32_t kIvAreaLen = 128;
constexpr uint8_t kIvFill = 0xAA;
// Input goes to the engine in pieces of this size.
constexpr uint32_t kPieceLen = 8192;

// One row ties a caller's identifier to the engine's cipher and mode, the IV length it accepts,
// and whether decryption leaves the software path.
struct ClearKeyCipher {
    uint32_t algId;
    uint32_t engineType;
    uint32_t engineMode;
    uint32_t ivLen;       // the IV length taken (0: none)
    bool deviceDecrypts = false;  // SM1: decrypted on a device, no software cipher
};

// The lookup returns the first match, so an identifier may appear in one row only. Rows that leave
// out the last field get deviceDecrypts = false.
constexpr ClearKeyCipher kCiphers[] = {
    {0x401, engine::kSymmSm4, engine::kSymmModeSm4Ecb, 0},
    {0x402, engine::kSymmSm4, engine::kSymmModeSm4Cbc, 16},
    {0x4001, engine::kSymmAes128, engine::kSymmModeAesEcb, 0},
    {0x4002, engine::kSymmAes128, engine::kSymmModeAesCbc, 16},
    {0x2001, engine::kSymmTripleDes, engine::kSymmModeEcb, 0},
    {0x2002, engine::kSymmTripleDes, engine::kSymmModeCbc, 8},
    {SGD_SM1_ECB, engine::kSymmSm1, engine::kSymmModeEcb, 0, true},
    {SGD_SM1_CBC, engine::kSymmSm1, engine::kSymmModeCbc, 16, true},
};

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// freed; null means the identifier is not listed.
const ClearKeyCipher *cipherOf(uint32_t algId) {
    for (const auto &c : kCiphers)
        if (c.algId == algId) return &c;
    return nullptr;
}

// The session key set for SM1 decryption, closed when it goes.
class DeviceSessionKey {
public:
    // The device is held by reference and has to outlive this object.
    explicit DeviceSessionKey(const device::Device &dev) : dev_(dev) {}
    ~DeviceSessionKey() {
        // The handle is still null when setting the key failed, and then there is nothing to
        // close.
        if (handle_) dev_.closeHandle(handle_);
    }
    // A copy would close the same session handle a second time.
    DeviceSessionKey(const DeviceSessionKey &) = delete;
    DeviceSessionKey &operator=(const DeviceSessionKey &) = delete;
    HANDLE *out() { return &handle_; }
    HANDLE get() const { return handle_; }

private:
    const device::Device &dev_;
    HANDLE handle_ = nullptr;
};

// Sets the key, starts decryption and decrypts the whole input in one driver call. *outLen is
// written on success alone. The caller has already checked that `out` holds inLen + 32 bytes.
uint32_t sm1DecryptOnDevice(const device::Device &dev, uint32_t algId, const uint8_t *key, uint32_t keyLen,
                            const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    // The device reads a 16-byte SM1 key.
    if (keyLen < 16) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, SM1 key too short, ulKeyLen = %u\n", keyLen);
        return SAR_IndataErr;
    }
    DeviceSessionKey session(dev);
    // The driver call is given no key length, so the check above is what keeps it from reading
    // past a short key. A longer key is accepted.
    ULONG rv = dev.setSymmKey(key, algId, session.out());
    if (rv != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, SKF_SetSymmKey skf_rv = 0x%08X\n", rv);
        return SAR_SymmDecryptErr;
    }
    const BLOCKCIPHERPARAM zeros{};
    rv = dev.decryptInit(session.get(), zeros);
    if (rv != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, SKF_DecryptInit skf_rv = 0x%08X\n", rv);
        return SAR_SymmDecryptErr;
    }
    const ULONG room = inLen + kClearKeyOutputExtra;  // what the caller's length was checked against
    // Goes in as the room available and comes back as the number of bytes the driver reports.
    ULONG n = room;
    rv = dev.decrypt(session.get(), in, inLen, out, &n);
    // The wipe covers `room`, not `n`: with 64 bytes of input the room is 96, and a report of 100
    // must not make the wipe run past what the caller's length was checked for.
    if (rv == SAR_OK && n > room) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, SKF_Decrypt reports %u bytes for a room of %u\n", n, room);
        OPENSSL_cleanse(out, room);
        return SAR_SymmDecryptErr;
    }
    if (rv != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, SKF_Decrypt skf_rv = 0x%08X\n", rv);
        return SAR_SymmDecryptErr;
    }
    *outLen = n;
    return SAR_Ok;
}

// Runs the engine's acquire, update and final sequence. The update and final calls are not told
// how much room is left, so the inLen + 32 bytes checked by the caller are a precondition here.
uint32_t runSoftware(const ClearKeyCipher &c, bool encrypt, const uint8_t *ivArea, const uint8_t *key,
                     uint32_t keyLen, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    EngineSymmCtxPtr ctx;
    EngineResult e = TEVO_Openssl_SymmAcquireContext(&ctx, c.engineType, encrypt ? engine::kSymmEncrypt
                                                                                   : engine::kSymmDecrypt,
                                                     key, keyLen, ivArea, c.engineMode);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, TEVO_Openssl_SymmAcquireContext rv = %d\n", e);
        return SAR_SymmEncryptErr;
    }
    // Bytes written so far: both the next write position and the length that `fail` wipes. The
    // lambda captures it by reference and so sees its value at the moment of failure.
    uint32_t total = 0;
    // What has been written is wiped again when a later step fails.
    auto fail = [&](uint32_t rv) {
        OPENSSL_cleanse(out, total);
        return rv;
    };
    // Example: encrypting 10000 bytes with SM4 CBC takes pieces of 8192 and 1808, both whole
    // blocks; the final step adds a 16-byte padding block, giving 10016. With inLen 0 the loop is
    // skipped, so a null `in` is not used.
    for (uint32_t done = 0; done < inLen;) {
        const uint32_t piece = std::min(kPieceLen, inLen - done);
        uint32_t n = 0;
        e = encrypt ? TEVO_Openssl_EncryptUpdate(ctx.get(), in + done, piece, out + total, &n)
                    : TEVO_Openssl_DecryptUpdate(ctx.get(), in + done, piece, out + total, &n);
        if (e != engine::kOk) {
            if (encrypt) TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, TEVO_Openssl_EncryptUpdate rv = %d\n", e);
            else TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, TEVO_Openssl_DecryptUpdate rv = %d\n", e);
            return fail(SAR_SymmEncryptErr);
        }
        // Output and input advance separately, since a block cipher may hold back bytes and return
        // a different count than it was given; when decrypting, the last block waits for the final
        // step.
        total += n;
        done += piece;
    }
    uint32_t n = 0;
    // Writes the padding block when encrypting, or checks and strips the padding when decrypting,
    // which is where a wrong key usually shows.
    e = encrypt ? TEVO_Openssl_EncryptFinal(ctx.get(), out + total, &n)
                : TEVO_Openssl_DecryptFinal(ctx.get(), out + total, &n);
    if (e != engine::kOk) {
        if (encrypt) TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, TEVO_Openssl_EncryptFinal rv = %d\n", e);
        else TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, TEVO_Openssl_DecryptFinal rv = %d\n", e);
        return fail(SAR_SymmEncryptErr);
    }
    *outLen = total + n;
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_Ext_SymmEncDecData(const device::Device *dev, uint32_t encrypt, uint32_t algId, const uint8_t *iv,
                                  uint32_t ivLen, const uint8_t *key, uint32_t keyLen, const uint8_t *in,
                                  uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    // The identifier is checked first because the row found decides both the IV length and the
    // path taken.
    const ClearKeyCipher *c = cipherOf(algId);
    if (!c) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, unsupport symmAlg: %u\n", algId);
        return SAR_IndataErr;
    }
    // These checks also apply to a length query, which therefore needs a key as well. A null `in`
    // is allowed for an empty input.
    if (!outLen || !key || (!in && inLen)) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, indata err \n");
        return SAR_IndataErr;
    }
    uint8_t ivArea[kIvAreaLen];
    std::memset(ivArea, kIvFill, sizeof ivArea);
    // The length comparison also bounds the copy: the table's longest IV is 16 bytes, well inside
    // the area. An 8-byte IV is taken for 0x2002 but ignored for 0x402.
    if (iv && c->ivLen && ivLen == c->ivLen) std::memcpy(ivArea, iv, ivLen);

    // inLen + 32 in 64 bits: an input near 4 GiB must not wrap the need.
    const uint64_t needed = uint64_t{inLen} + kClearKeyOutputExtra;
    // The largest input that passes is 4294967263 bytes, which needs exactly UINT32_MAX.
    if (needed > UINT32_MAX) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, inDataLen too long, inDataLen = %u\n", inLen);
        return SAR_IndataLenErr;
    }
    if (!out) {
        *outLen = static_cast<uint32_t>(needed);
        return SAR_Ok;
    }
    // The full inLen + 32 is demanded even where the result is shorter: 100 bytes of input need
    // room for 132.
    if (*outLen < needed) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, outData size too small, *outDataLen = %u need:%u\n", *outLen,
                     static_cast<uint32_t>(needed));
        return SAR_IndataLenErr;
    }
    // Any nonzero value counts as encryption.
    const bool encrypting = encrypt != 0;
    // This branch alone uses `dev`; the software ciphers run with a null device.
    if (c->deviceDecrypts && !encrypting) {
        if (!dev || !dev->valid()) {
            TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecData, skf_api list is NULL\n");
            return SAR_IndataErr;
        }
        return sm1DecryptOnDevice(*dev, algId, key, keyLen, in, inLen, out, outLen);
    }
    // SM1 encryption reaches the engine too, which has no SM1 and refuses it.
    return runSoftware(*c, encrypting, ivArea, key, keyLen, in, inLen, out, outLen);
}

}  // namespace tevo::services
