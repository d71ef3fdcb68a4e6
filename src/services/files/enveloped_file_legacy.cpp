// The content key of an enveloped file unwrapped by the legacy key library
// (RSA 1024 keys of the older product line).
#include <openssl/crypto.h>

#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/files/enveloped_file.h"

namespace tevo::services::files {

namespace {

constexpr char kEncCertLabel[] = "LAB_USERCERT_ENC";
constexpr uint32_t kKeyCodeRsa2048 = 15;
constexpr uint32_t kKeyCodeOther = 5;
constexpr uint32_t kLegacyMinEncryptedKeyLen = 128;  // an RSA 1024 block
constexpr uint32_t kLegacyKeyRoom = 4096;

// Room the library writes the key into, wiped when it goes.
struct KeyRoom {
    uint8_t bytes[kLegacyKeyRoom] = {};
    ~KeyRoom() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

}  // namespace

uint32_t unwrapKeyWithLegacyKey(const uint8_t *containerName, uint32_t nameLen, const uint8_t *encryptedKey,
                                uint32_t encryptedKeyLen, base::SecretBytes *key) {
    if (encryptedKeyLen < kLegacyMinEncryptedKeyLen) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, old key only support RSA 1024, encryptedKeyLen = %d\n",
                     static_cast<int>(encryptedKeyLen));
        return SAR_EnvelopedDataDecodeErr;
    }
    uint32_t keyType = 0;
    if (uint32_t rv = device::parseKeyTypeFromContainerName(containerName, nameLen, &keyType)) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, parseKeyTypeFromContainerName rv = 0x%08X\n", rv);
        return rv;
    }
    const device::LegacyApi *api = device::legacyApi();
    KeyRoom room;
    uint32_t keyLen = sizeof room.bytes;  // the library is told the room it has
    const int32_t rv =
        api && api->TEVO_Pkcs1RsaDecrypt
            ? api->TEVO_Pkcs1RsaDecrypt(kEncCertLabel, sizeof kEncCertLabel - 1,
                                        keyType == device::kKeyRsa2048 ? kKeyCodeRsa2048 : kKeyCodeOther,
                                        encryptedKey, encryptedKeyLen, room.bytes, &keyLen)
            : -1;
    if (rv != 0 || keyLen > sizeof room.bytes) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, TEVO_Pkcs1RsaPrivateKeyDec failed, rv = 0x%08X\n",
                     static_cast<uint32_t>(rv));
        return SAR_EnvelopedDataDecodeErr;
    }
    key->assign(room.bytes, keyLen);
    return SAR_Ok;
}

}  // namespace tevo::services::files
