// Session keys of key handles: generated and exported wrapped
// (S_SAF_GenerateKeyWithEPK), imported wrapped (S_SAF_ImportEncedKey) and
// closed (S_SAF_DestroyKeyHandle).
#include <cstring>
#include <memory>
#include <new>

#include "base/log.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "engine/sm2/sm2_convert.h"
#include "saf.h"
#include "services/symmetric/symmetric.h"

namespace tevo::services {

namespace {

// Routine names handed to the shared helpers, so that their log lines name the export that failed.
constexpr char kGenerate[] = "S_SAF_GenerateKeyWithEPK";
constexpr char kImport[] = "S_SAF_ImportEncedKey";
constexpr char kDestroy[] = "S_SAF_DestroyKeyHandle";

// The device writes an RSA-wrapped key here.
constexpr uint32_t kRsaWrapAreaLen = 8192;
// Device-form SM2 ciphertexts are built here (164 + at most 3000 bytes).
constexpr uint32_t kEccBlobAreaLen = 4096;
// What is left of the area for the Cipher field after the fixed fields: 4096 - 164 = 3932 bytes.
constexpr uint32_t kEccBlobRoom = kEccBlobAreaLen - ECCCIPHERBLOB_HEADER_LEN;

struct EccBlobArea {
    // The alignment is needed because the bytes are used as an ECCCIPHERBLOB, whose Cipher field
    // runs on past the declared structure. The area starts zeroed.
    alignas(ECCCIPHERBLOB) uint8_t bytes[kEccBlobAreaLen]{};
    ECCCIPHERBLOB *blob() { return reinterpret_cast<ECCCIPHERBLOB *>(bytes); }
};

// The key object's application handle must still be the current one.
uint32_t checkOwner(const char *routine, const SafAppHandle *h, const SafSymmKeyObj &obj) {
    if (obj.madeUnder(h)) return SAR_Ok;
    TEVO_LOG_ERR("%s, the key object's hAppHandle is no longer current\n", routine);
    return SAR_ObjErr;
}

// Finds the device from the container name stored in the key object; nothing is locked or opened
// yet.
uint32_t resolve(const char *routine, const SafAppHandle &h, const SafSymmKeyObj &obj, device::ContainerTarget *t) {
    return device::lookupContainer(routine, h.devices, reinterpret_cast<const uint8_t *>(obj.containerName.data()),
                                   static_cast<uint32_t>(obj.containerName.size()), t);
}

// Locks the device, opens the container and reads its type.
uint32_t openContainer(const char *routine, const SafAppHandle &h, const device::ContainerTarget &t,
                       device::DeviceLock *lock, ULONG *type) {
    // Unlike the cipher calls, wrapping and unwrapping need the container itself, so it is opened
    // along with the lock.
    if (uint32_t rv = lock->acquire(routine, h.devices, t.loc, true)) return rv;
    const ULONG skf = lock->container().type(type);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("%s, SKF_GetContainerType rv = 0x%08X\n", routine, skf);
        return SAR_ObjErr;
    }
    return SAR_Ok;
}

// A session key the device made, closed unless it is kept.
class NewSession {
public:
    // Keeps a reference, so the ContainerTarget that holds the device must outlive this object.
    explicit NewSession(const device::Device &dev) : dev_(dev) {}
    ~NewSession() {
        if (handle_) dev_.closeHandle(handle_);
    }
    NewSession(const NewSession &) = delete;
    NewSession &operator=(const NewSession &) = delete;
    HANDLE *out() { return &handle_; }
    // Hands the session key to the caller and clears the member, so that the destructor no longer
    // closes it. Call it only after the last step that can fail.
    HANDLE keep() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    const device::Device &dev_;
    HANDLE handle_ = nullptr;
};

// Has the device make a session key and return it wrapped with the RSA public key. The caller must
// have checked that publicKey holds a whole RSAPUBLICKEYBLOB.
uint32_t exportRsaWrapped(const device::Container &c, uint32_t algId, const uint8_t *publicKey, NewSession *session,
                          WrappedSessionKey *wrapped) {
    RSAPUBLICKEYBLOB pub;
    std::memcpy(&pub, publicKey, sizeof pub);  // the caller's bytes need not be aligned
    std::vector<uint8_t> area(kRsaWrapAreaLen);
    ULONG len = kRsaWrapAreaLen;
    const ULONG skf = c.rsaExportSessionKey(algId, &pub, area.data(), &len, session->out());
    // A success code with no output, or with more than the area holds, is refused too, so the
    // logged rv can be SAR_OK. `session` then closes any key the device made.
    if (skf != SAR_OK || len == 0 || len > kRsaWrapAreaLen) {
        TEVO_LOG_ERR("S_SAF_GenerateKeyWithEPK, SKF_RSAExportSessionKey rv = 0x%08X\n", skf);
        return SAR_ExportSessionKeyErr;
    }
    wrapped->bytes.assign(area.begin(), area.begin() + len);
    wrapped->announcedLen = len;  // the modulus length: the same for every key
    return SAR_Ok;
}

// Has the device make a session key wrapped with an SM2 public key, then turns the device's
// ciphertext structure into DER for the caller.
uint32_t exportEccWrapped(const device::Container &c, uint32_t algId, const uint8_t *publicKey, NewSession *session,
                          WrappedSessionKey *wrapped) {
    ECCPUBLICKEYBLOB pub;
    std::memcpy(&pub, publicKey, sizeof pub);
    auto area = std::make_unique<EccBlobArea>();
    ECCCIPHERBLOB *blob = area->blob();
    blob->CipherLen = kEccBlobRoom;  // the room of Cipher, for drivers that read it
    const ULONG skf = c.eccExportSessionKey(algId, &pub, blob, session->out());
    // CipherLen now holds the driver's count. It is checked before the conversion, which would
    // otherwise read beyond the area.
    if (skf != SAR_OK || blob->CipherLen == 0 || blob->CipherLen > kEccBlobRoom) {
        TEVO_LOG_ERR("S_SAF_GenerateKeyWithEPK, SKF_ECCExportSessionKey rv = 0x%08X\n", skf);
        return SAR_ExportSessionKeyErr;
    }
    // The first call, with a null output, gives the DER length; the second writes into a buffer of
    // that size.
    EngineResult n = ECCCipherBlob2Asn1(blob, nullptr);
    if (n > 0) {
        wrapped->bytes.resize(static_cast<size_t>(n));
        n = ECCCipherBlob2Asn1(blob, wrapped->bytes.data());
    }
    // The longest DER the same cipher length can take: both coordinates as
    // 33-byte INTEGERs.
    static const uint8_t kHighBits[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // DER integers are signed, so a coordinate starting with 0xFF takes a leading zero byte and
    // fills 33 bytes, while one starting with 0x7F takes 32. The actual encoding can thus be
    // shorter than announced, and the announced length does not vary with the random point.
    const EngineResult longest =
        n > 0 ? engine::sm2::encodeSm2Cipher(kHighBits, kHighBits, blob->HASH, blob->Cipher, blob->CipherLen, nullptr)
              : n;
    // `longest` repeats `n` when the encoding failed, so this test catches a failure in either
    // step, as well as an announced length too small for the real one.
    if (n <= 0 || longest < n) {
        TEVO_LOG_ERR("S_SAF_GenerateKeyWithEPK, ECCCipherBlob2Asn1 rv = %d\n", n <= 0 ? n : longest);
        return SAR_ExportSessionKeyErr;
    }
    // Trims to the length returned by the writing call.
    wrapped->bytes.resize(static_cast<size_t>(n));
    wrapped->announcedLen = static_cast<uint32_t>(longest);
    return SAR_Ok;
}

}  // namespace

// Makes a session key on the device, gives it out wrapped for the given public key and returns a
// key handle that can use it. *out is set on success only.
uint32_t S_SAF_GenerateKeyWithEPK(const SafAppHandle *h, const SafSymmKeyObj &obj, const uint8_t *publicKey,
                                  uint32_t publicKeyLen, WrappedSessionKey *wrapped, SafKeyHandle **out) {
    // An ECCPUBLICKEYBLOB is read whole: a shorter key cannot be one.
    if (publicKeyLen < sizeof(ECCPUBLICKEYBLOB)) {
        TEVO_LOG_ERR("S_SAF_GenerateKeyWithEPK, ulPublicKeyLen too short, ulPublicKeyLen = %u\n", publicKeyLen);
        return SAR_IndataErr;
    }
    if (uint32_t rv = checkOwner(kGenerate, h, obj)) return rv;
    device::ContainerTarget t;
    if (uint32_t rv = resolve(kGenerate, *h, obj, &t)) return rv;
    // Allocated before the device is touched, so running out of memory here cannot leave a session
    // key behind on it.
    std::unique_ptr<SafKeyHandle> kh(new (std::nothrow) SafKeyHandle);
    if (!kh) {
        TEVO_LOG_ERR("S_SAF_GenerateKeyWithEPK, malloc error \n");
        return SAR_MemoryErr;
    }
    device::DeviceLock lock;
    ULONG type = 0;  // read as the device reports it; the key's length decides the wrapping
    if (uint32_t rv = openContainer(kGenerate, *h, t, &lock, &type)) return rv;
    // Declared after `t` and `lock`, and so destroyed before them: on failure the session key is
    // closed while the device is still locked and its reference is still good.
    NewSession session(t.device);
    // A key long enough for an RSAPUBLICKEYBLOB is read as RSA, a shorter one as SM2. This also
    // guarantees that each export function finds as many bytes as it copies.
    const uint32_t rv = publicKeyLen >= sizeof(RSAPUBLICKEYBLOB)
                            ? exportRsaWrapped(lock.container(), obj.algId, publicKey, &session, wrapped)
                            : exportEccWrapped(lock.container(), obj.algId, publicKey, &session, wrapped);
    if (rv != SAR_Ok) return rv;
    // Past this point nothing can fail, so the key handle takes the session key over from
    // `session`.
    kh->session = session.keep();
    kh->started = 0;
    // A copy, so the key handle does not depend on the caller keeping the key object.
    kh->obj = obj;
    *out = kh.release();
    return SAR_Ok;
}

// The reverse of S_SAF_GenerateKeyWithEPK: the device unwraps the key with the container's private
// key. The container's type, not the input's length, decides how the input is read.
uint32_t S_SAF_ImportEncedKey(const SafAppHandle *h, const SafSymmKeyObj &obj, const uint8_t *wrapped,
                              uint32_t wrappedLen, SafKeyHandle **out) {
    // Besides refusing absurd input, this cap bounds the ciphertext that is later unpacked into
    // the fixed-size area of the ECC branch.
    if (wrappedLen > kMaxEncedKeyLen) {
        TEVO_LOG_ERR("S_SAF_ImportEncedKey, uiSymmKeyLen too long, uiSymmKeyLen =  %d\n", static_cast<int>(wrappedLen));
        return SAR_IndataLenErr;
    }
    if (uint32_t rv = checkOwner(kImport, h, obj)) return rv;
    device::ContainerTarget t;
    if (uint32_t rv = resolve(kImport, *h, obj, &t)) return rv;
    std::unique_ptr<SafKeyHandle> kh(new (std::nothrow) SafKeyHandle);
    if (!kh) {
        TEVO_LOG_ERR("S_SAF_ImportEncedKey, malloc error \n");
        return SAR_MemoryErr;
    }
    device::DeviceLock lock;
    ULONG type = 0;
    if (uint32_t rv = openContainer(kImport, *h, t, &lock, &type)) return rv;
    NewSession session(t.device);
    // RSA-wrapped bytes go to the device unchanged.
    if (type == CONTAINER_TYPE_RSA) {
        const ULONG skf = lock.container().importSessionKey(obj.algId, wrapped, wrappedLen, session.out());
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_ImportEncedKey, SKF_ImportSessionKey rv = 0x%08X cryptoAlgID= 0x%08X, uiSymmKeyLen = "
                         "%u\n",
                         skf, obj.algId, wrappedLen);
            return SAR_ImportKeyErr;
        }
    } else if (type == CONTAINER_TYPE_ECC) {
        auto area = std::make_unique<EccBlobArea>();
        // The device wants its own structure, not DER. The conversion is not told the size of the
        // area, so the fit rests on the length cap at the top. It returns the length of the
        // structure, which is what the import call is given.
        const EngineResult n = Asn12ECCCipherBlob(wrapped, wrappedLen, area->blob());
        if (n < 0) {
            TEVO_LOG_ERR("S_SAF_ImportEncedKey, Wrong format\n");
            return SAR_ImportKeyErr;
        }
        const ULONG skf =
            lock.container().importSessionKey(obj.algId, area->bytes, static_cast<ULONG>(n), session.out());
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_ImportEncedKey, SKF_ImportSessionKey rv = 0x%08X\n", skf);
            return SAR_ImportKeyErr;
        }
    } else {
        TEVO_LOG_ERR("S_SAF_ImportEncedKey, unsupport container type \n");
        return SAR_NotSupportYetErr;
    }
    // As in generation, the session key changes owner only after the import succeeded; an earlier
    // return leaves `session` to close whatever was set.
    kh->session = session.keep();
    kh->started = 0;
    kh->obj = obj;
    *out = kh.release();
    return SAR_Ok;
}

// Closes the session key on its device and frees the key handle. When it returns an error the key
// handle has not been freed and still belongs to the caller.
uint32_t S_SAF_DestroyKeyHandle(const SafAppHandle *h, SafKeyHandle *kh) {
    if (!kh) return SAR_Ok;
    if (!kh->obj.madeUnder(h)) {
        // Made under an application handle that has been finalised: its
        // session key went with the device connection.
        delete kh;
        return SAR_Ok;
    }
    device::ContainerTarget t;
    // The one failing exit: without the device the session key cannot be closed, so `kh` is left
    // intact.
    if (uint32_t rv = resolve(kDestroy, *h, kh->obj, &t)) return rv;
    {
        device::DeviceLock lock;
        // A failed lock is logged by the lock; the session key is closed all the same.
        lock.acquire(kDestroy, h->devices, t.loc, false);
        if (kh->session) {
            // A failed close is logged but does not change the result; the key handle is freed
            // regardless.
            const ULONG skf = t.device.closeHandle(kh->session);
            if (skf != SAR_OK) TEVO_LOG_ERR("S_SAF_DestroyKeyHandle, SKF_CloseHandle rv = 0x%08X\n", skf);
        }
    }
    // Freed after the inner block has ended, when the lock has been given up.
    delete kh;
    return SAR_Ok;
}

// For callers that cannot keep the key handle. An error from S_SAF_DestroyKeyHandle means it was
// not freed, so deleting it here does not free it twice.
void discardKeyHandle(const SafAppHandle *h, SafKeyHandle *kh) {
    if (S_SAF_DestroyKeyHandle(h, kh) != SAR_Ok) delete kh;
}

}  // namespace tevo::services
