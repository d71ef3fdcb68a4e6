// The device gateway: typed operations on the devices, applications and
// containers of the SKF drivers.  This layer is the only code that calls a
// driver's functions; the services ask it for "verify this PIN", "sign this
// digest in that container", never for a driver table.
//
// The operations are thin: each calls one driver function and gives the
// driver's result unchanged, SAR_NOTSUPPORTYETERR when the driver lacks the
// function.  They log nothing: the routine that asked words the failure of
// the operation it asked for, so that every line keeps the routine's own
// wording.  The device lock (device_lock.h) logs its own steps under the
// routine's name and indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "device/skf_driver.h"
#include "skf.h"

namespace tevo::device {

// The driver functions by name, for the routines that check what a driver
// offers before they use it.
enum class SkfFn : uint8_t {
#define TEVO_SKF_FN(name) name,
    TEVO_SKF_COMMON_ROLES(TEVO_SKF_FN) TEVO_SKF_FAMILY_ROLES(TEVO_SKF_FN)
#undef TEVO_SKF_FN
    SKF_ClearSecureState,  // SKF_ClearSecureState or SKF_ClearSecureState_Ext, by family
    SKF_GetSecureState2,   // the second secure-state query of family 0x40
    SKF_RemoteUnblockPIN,  // SKF_RemoteUnblockPIN or SKF_Ext_RemoteUnblockPIN, by family
    SKF_ReadLabel,         // no driver family has it
};

// True when `driver` has bound `fn`.
bool offers(const SkfDriver &driver, SkfFn fn);
// The function's name as log lines write it ("SKF_VerifyPIN").
const char *nameOf(SkfFn fn);

// The driver with index `driverIndex` (a device entry's or a container
// name's): null outside the driver table.
SkfDriver *driverAt(int32_t driverIndex);
SkfDriver *driverFor(const DeviceEntry &entry);

// ---- drivers (gateway_devices.cpp) ----
// The indices, in order, of the loaded drivers whose family flag the
// device-type mask selects and that can list and connect devices.
std::vector<int32_t> connectingDrivers(uint32_t deviceTypeMask);
// The names of the driver's present devices (SKF_EnumDev(TRUE, ...)).
ULONG listDevices(const SkfDriver &driver, char *names, ULONG *size);
ULONG connectDevice(const SkfDriver &driver, const char *name, DEVHANDLE *dev);
void disconnectDevice(const SkfDriver &driver, DEVHANDLE dev);
// Closes the entry's application and disconnects its device through the
// entry's driver, then clears the entry (nothing is called for an entry
// whose driver index is outside the driver table).
void closeDevice(DeviceEntry *entry);

class Container;
class DeviceLock;

// A device and its opened application reached through their driver, with no
// lock taken: what the operations below act on.  A default Device reaches
// nothing (valid() false) and must not be asked for an operation.
class Device {
public:
    Device() = default;
    Device(const SkfDriver &driver, const DeviceEntry &entry) : Device(driver, entry.dev, entry.app) {}
    Device(const SkfDriver &driver, DEVHANDLE dev, HAPPLICATION app) : driver_(&driver), dev_(dev), app_(app) {}

    bool valid() const { return driver_ != nullptr; }
    bool offers(SkfFn fn) const { return device::offers(*driver_, fn); }
    // Logs "<function> is NULL\n" and gives SAR_ObjErr when the driver lacks
    // `fn`; SAR_Ok otherwise.
    uint32_t require(SkfFn fn) const;

    DEVHANDLE handle() const { return dev_; }
    HAPPLICATION application() const { return app_; }
    uint32_t family() const { return driver_->flag; }  // the configured family flag

    // ---- the device (gateway_devices.cpp) ----
    ULONG info(DEVINFO *info) const;
    ULONG random(uint8_t *out, ULONG len) const;
    ULONG authToken(uint8_t *token, ULONG *len) const;
    ULONG caAuth(ULONG type, const uint8_t *data, ULONG len) const;
    ULONG providerType(ULONG *type) const;
    ULONG listApplications(char *names, ULONG *size) const;
    // PINs are passed as the caller's own (wiped) text.
    ULONG createApplication(const char *name, char *adminPin, DWORD adminRetry, char *userPin, DWORD userRetry,
                            DWORD createFileRights, HAPPLICATION *created) const;
    ULONG openApplication(const char *name, HAPPLICATION *app) const;
    void closeApplication(HAPPLICATION app) const;
    ULONG deleteApplication(const char *name) const;

    // ---- PINs and login state of the application (gateway_pin.cpp) ----
    // PINs are passed as the caller's own (wiped) terminated text.
    ULONG verifyPin(ULONG pinType, char *pin, ULONG *retry) const;
    ULONG changePin(ULONG pinType, char *oldPin, char *newPin, ULONG *retry) const;
    ULONG pinInfo(ULONG pinType, ULONG *maxRetry, ULONG *remainRetry, BOOL *defaultPin) const;
    ULONG multiVerifyPin(ULONG pinType, char *pin, ULONG *retry) const;
    ULONG clearLogin() const;
    ULONG secureState(ULONG kind, ULONG *state) const;
    ULONG secureState2(ULONG kind, ULONG *state) const;
    ULONG remoteUnblockPin(const uint8_t *data, ULONG len) const;

    // ---- files of the application (gateway_files.cpp) ----
    ULONG listFiles(char *names, ULONG *size) const;
    ULONG createFile(const char *name, ULONG size, ULONG readRights, ULONG writeRights) const;
    ULONG deleteFile(const char *name) const;
    // *outLen: the room on entry, the bytes read on return.
    ULONG readFile(const char *name, ULONG offset, ULONG size, uint8_t *out, ULONG *outLen) const;
    ULONG writeFile(const char *name, ULONG offset, const uint8_t *data, ULONG size) const;
    ULONG fileInfo(const char *name, FILEATTRIBUTE *info) const;
    ULONG readUsrDataFile(ULONG fileId, ULONG fileType, ULONG offset, ULONG size, uint8_t *out) const;
    ULONG writeUsrDataFile(ULONG fileId, ULONG fileType, ULONG offset, ULONG size, const uint8_t *data) const;
    // `label` is `labelLen` bytes, not terminated.
    ULONG readLabel(const uint8_t *label, ULONG labelLen, uint8_t *out, ULONG *outLen) const;

    // ---- containers of the application (gateway_containers.cpp) ----
    ULONG listContainers(char *names, ULONG *size) const;
    ULONG openContainer(const char *name, Container *out) const;
    // Creates the container; the new container is not kept open.
    ULONG createContainer(const char *name) const;
    ULONG deleteContainer(const char *name) const;

    // ---- session keys of the device (gateway_session_keys.cpp) ----
    // A session key from `key` in the clear (the bytes the algorithm takes).
    ULONG setSymmKey(const uint8_t *key, ULONG algId, HANDLE *session) const;
    // The cipher calls of a session key; *outLen: the room on entry, the
    // bytes written on return.
    ULONG encryptInit(HANDLE session, const BLOCKCIPHERPARAM &param) const;
    ULONG encrypt(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const;
    ULONG encryptUpdate(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const;
    ULONG encryptFinal(HANDLE session, uint8_t *out, ULONG *outLen) const;
    ULONG decryptInit(HANDLE session, const BLOCKCIPHERPARAM &param) const;
    ULONG decrypt(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const;
    ULONG decryptUpdate(HANDLE session, const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen) const;
    ULONG decryptFinal(HANDLE session, uint8_t *out, ULONG *outLen) const;
    ULONG closeHandle(HANDLE handle) const;

    // ---- users of the application (gateway_key_pairs.cpp) ----
    // User data file `fileId` of `size` bytes with its own PIN (the caller's
    // own, wiped, terminated text).
    ULONG createMultiUser(ULONG fileId, ULONG size, char *pin) const;

private:
    // Only the device lock locks and unlocks (gateway_devices.cpp).
    friend class DeviceLock;
    ULONG lock(ULONG timeout) const;
    ULONG unlock() const;

    const SkfDriver *driver_ = nullptr;
    DEVHANDLE dev_ = nullptr;
    HAPPLICATION app_ = nullptr;
};

// An open container, closed when the object goes.
class Container {
public:
    Container() = default;
    ~Container() { close(); }
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    void close();

    // ---- certificates and public keys (gateway_containers.cpp) ----
    // The signing (`sign`) or encryption certificate: its length is asked
    // first, then the certificate itself.
    ULONG exportCertificate(bool sign, std::vector<uint8_t> *cert) const;
    // *len: the room on entry, the blob's length on return.
    ULONG exportPublicKey(bool sign, uint8_t *blob, ULONG *len) const;
    ULONG type(ULONG *containerType) const;

    // ---- private-key work (gateway_keys.cpp) ----
    // *sigLen: the room on entry, the signature's length on return.
    ULONG rsaSign(const uint8_t *data, ULONG len, uint8_t *sig, ULONG *sigLen) const;
    ULONG eccSign(const uint8_t *digest, ULONG len, ECCSIGNATUREBLOB *sig) const;
    // *outLen: the room on entry, the plaintext's length on return.
    ULONG rsaDecrypt(const uint8_t *in, ULONG inLen, uint8_t *out, ULONG *outLen, ULONG keyUsage) const;
    ULONG eccDecrypt(ULONG keyUsage, const ECCCIPHERBLOB *in, uint8_t *out, ULONG *outLen) const;

    // ---- session keys (gateway_session_keys.cpp) ----
    // A new session key wrapped under `pub`: *outLen the room on entry, the
    // wrapped key's length on return.
    ULONG rsaExportSessionKey(ULONG algId, const RSAPUBLICKEYBLOB *pub, uint8_t *out, ULONG *outLen,
                              HANDLE *session) const;
    // `out` has room for its CipherLen bytes of Cipher (set on entry).
    ULONG eccExportSessionKey(ULONG algId, const ECCPUBLICKEYBLOB *pub, ECCCIPHERBLOB *out, HANDLE *session) const;
    // Unwraps with the container's encryption key pair.
    ULONG importSessionKey(ULONG algId, const uint8_t *wrapped, ULONG len, HANDLE *session) const;

    // ---- key pairs and certificates (gateway_key_pairs.cpp) ----
    // A new signing key pair generated on the device; its public key.
    ULONG genRsaKeyPair(ULONG bits, RSAPUBLICKEYBLOB *pub) const;
    ULONG genEccKeyPair(ULONG algId, ECCPUBLICKEYBLOB *pub) const;
    ULONG importCertificate(bool sign, const uint8_t *cert, ULONG len) const;
    // A key pair given in the clear becomes the container's encryption key
    // pair (the driver's external-key-pair import role; SAR_NOTSUPPORTYETERR
    // when the driver has none).
    ULONG importEccKeyPair(const ECCPUBLICKEYBLOB *pub, const ECCPRIVATEKEYBLOB *priv) const;
    ULONG importRsaKeyPair(const RSAPRIVATEKEYBLOB *priv) const;
    // Closes the container now and gives the driver's result (SAR_OK when
    // it is not open).
    ULONG closeReporting();

private:
    friend class Device;
    const SkfDriver *driver_ = nullptr;
    HCONTAINER handle_ = nullptr;
};

// A caller-visible container name resolved against the device table: where
// it points, and its device through its driver.
struct ContainerTarget {
    KeyLocation loc;
    Device device;
};

// The one container lookup of the routines that work on a named container.
// A null or empty name, one that does not resolve, or one whose device
// belongs to another driver than the name's gives SAR_IndataErr, logged as
// "<routine>, GetIndexFromContainerName rv = 0x%08X\n" with the lookup's
// result.
uint32_t lookupContainer(const char *routine, const DeviceTable &table, const uint8_t *name, uint32_t nameLen,
                         ContainerTarget *out);

}  // namespace tevo::device
