/*
 * Builds the list of certificates and key containers that callers see, by walking from drivers to
 * devices, to the first application of each device, to its containers. Both public routines go
 * through enumerate, which settles whether a key is present and then has enumContainerCerts
 * rebuild the cache in the handle. They then fill the caller's list with pointers into that cache,
 * so a list holds only until the next enumeration clears it. The device table, by contrast,
 * outlives a walk: connections are reused, and a device's table index becomes part of its
 * container names.
 */
#include "services/enumeration/enumeration.h"

#include <cstring>
#include <vector>

#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "platform/dynload.h"
#include "services/certificates/certificates.h"
#include "services/context/context.h"

namespace tevo::services {

namespace {

// Room for the names a driver returns. The callers pass one byte less than the buffer holds, so
// the last byte stays zero even when a driver fills all it was offered.
constexpr size_t kDeviceListSize = 4096;
constexpr size_t kAppListSize = 1024;
constexpr size_t kContainerListSize = 1024;
constexpr size_t kLegacyCertSize = 32000;

// Names of a GM/T 0016 name list (terminated names, ended by an empty one),
// read no further than `size` bytes.
std::vector<std::string> nameList(const char *list, size_t size) {
    // For the bytes "A", 0, "B", 0, 0 the result is {"A", "B"}. An empty list, starting with a
    // zero byte, gives no names.
    std::vector<std::string> names;
    size_t at = 0;
    while (at < size && list[at]) {
        size_t end = at;
        while (end < size && list[end]) ++end;
        names.emplace_back(list + at, end - at);
        // Steps over the terminator. If the name ran up to size without one, this passes size and
        // the outer loop ends.
        at = end + 1;
    }
    return names;
}

// For log lines only: the handle is a pointer and the format expects an int.
int devHandleNumber(DEVHANDLE d) { return static_cast<int>(reinterpret_cast<intptr_t>(d)); }

// The legacy key's two certificates, as "RSA_1024_CONTAINER" or
// "RSA_2048_CONTAINER" entries.
void enumLegacyCerts(SafAppHandle *h) {
    const device::LegacyApi *api = device::legacyApi();
    if (!api || !api->TEVO_ReadLabel) {
        TEVO_LOG_ERR("S_SAF_EnumCertificates, TEVO_ReadLabel enc cert, rv =  %d\n", -1);
        return;
    }
    struct Label {
        const char *name;
        uint32_t type, usage;
        const char *keyFailure;
    } labels[] = {{"LAB_USERCERT_ENC", 8, 1, "S_SAF_EnumCertificates, getCertPublicKey enc cert, rv =  %d\n"},
                  {"LAB_USERCERT_SIG", 7, 2, "S_SAF_EnumCertificates, getCertPublicKey sign cert, rv =  %d\n"}};
    // The encryption certificate comes first, then the signature one. Any failure ends the walk,
    // but an entry already added stays in the cache.
    for (const Label &l : labels) {
        std::vector<uint8_t> cert(kLegacyCertSize);
        uint32_t len = static_cast<uint32_t>(cert.size());
        int32_t rv = api->TEVO_ReadLabel(l.name, static_cast<uint32_t>(std::strlen(l.name)), l.type, cert.data(), &len);
        // The library reports the length itself. One larger than the buffer is refused, since the
        // resize below would otherwise pad the certificate with bytes that were never read.
        if (rv != 0 || len > cert.size()) {
            TEVO_LOG_ERR(l.usage == 1 ? "S_SAF_EnumCertificates, TEVO_ReadLabel enc cert, rv =  %d\n"
                                      : "S_SAF_EnumCertificates, TEVO_ReadLabel sign cert, rv =  %d\n",
                         rv);
            return;
        }
        cert.resize(len);
        std::vector<uint8_t> key;
        if (uint32_t krv = getCertPublicKey(cert.data(), static_cast<uint32_t>(cert.size()), &key)) {
            TEVO_LOG_ERR(l.keyFailure, static_cast<int>(krv));
            return;
        }
        // A 2048-bit modulus alone takes 256 bytes and a 1024-bit one 128, so the length of the
        // key is enough to tell the two apart.
        const bool rsa2048 = key.size() > 255;
        h->containerCerts.entries.push_back(CachedCert{std::move(cert), rsa2048 ? "RSA_2048_CONTAINER" : "RSA_1024_CONTAINER",
                                                       l.usage, rsa2048 ? device::kKeyRsa2048 : device::kKeyRsa1024});
    }
}

// The table entry of `name` on driver `driverIndex`, or -1.
int32_t findDevice(const device::DeviceTable &t, int32_t driverIndex, const std::string &name) {
    // A name alone is not enough, as two drivers may report the same one, so the driver index must
    // match too. Entries with a null handle do not count as connected.
    for (uint32_t i = 0; i < t.count && i < device::kMaxDevices; ++i)
        if (t.entries[i].driverIndex == driverIndex && t.entries[i].dev && t.entries[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

// Walks the containers of one device (locked, application open).
void enumDeviceContainers(SafAppHandle *h, const device::Device &dev, int32_t driverIndex, int32_t deviceIndex,
                          const std::string &deviceName, const std::vector<std::string> &containers) {
    auto &cache = h->containerCerts.entries;
    for (const std::string &plain : containers) {
        std::string name;
        // A scan container keeps its plain name, and its place is kept in the two scan indexes
        // instead of in a "_T.._D.." ending.
        if (plain.find("SCAN_CONTAINER") != std::string::npos) {
            device::scanDriverIndex() = driverIndex;
            device::scanDeviceIndex() = deviceIndex;
            name = plain;
        } else {
            std::string suffix;
            // A failure here does not drop the container. It goes on without a suffix, and the key
            // type parser below decides whether the name is usable.
            if (GenAlgoInfoFromContainerName(dev, plain.c_str(), &suffix) != SAR_Ok)
                suffix.clear();
            // For driver 2 and table entry 0, an SM2 container "C1" becomes
            // "C1_Append_SM2_CONTAINER_T2_D0", while "MY_RSA_2048" already carries its type and
            // becomes "MY_RSA_2048_T2_D0".
            name = plain + suffix + "_T" + std::to_string(driverIndex) + "_D" + std::to_string(deviceIndex);
        }
        uint32_t keyType = 0;
        uint32_t rv = device::parseKeyTypeFromContainerName(reinterpret_cast<const uint8_t *>(name.data()),
                                                            static_cast<uint32_t>(name.size()), &keyType);
        if (rv != SAR_Ok) {
            TEVO_LOG_ERR("enumContainerCerts, parseKeyTypeFromContainerName rv = 0x%08X [%s] [%s]\n", rv,
                         deviceName.c_str(), name.c_str());
            continue;
        }
        // Each container adds two entries or none, so room for both is checked before the device
        // is asked for anything.
        if (cache.size() + 2 > kMaxCachedCerts) {
            // The records hold 32 containers: later ones are not listed.
            TEVO_LOG_ERR("enumContainerCerts, more than %u containers, [%s] [%s] not listed\n", kMaxCachedCerts / 2,
                         deviceName.c_str(), name.c_str());
            continue;
        }
        device::Container c;  // closed at the end of the turn
        // The device knows the container only by its plain name. The extended one exists for
        // callers and for the log.
        ULONG skf = dev.openContainer(plain.c_str(), &c);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("enumContainerCerts, SKF_OpenContainer rv = 0x%08X [%s] [%s]\n", skf, deviceName.c_str(),
                         name.c_str());
            continue;
        }
        // Usage 1 marks the encryption certificate and usage 2 the signature one, the same values
        // as for the legacy key.
        CachedCert enc{{}, name, 1, keyType}, sign{{}, name, 2, keyType};
        // Both exports must succeed before either entry is stored, so a container with just one of
        // its certificates is not listed at all.
        if ((skf = c.exportCertificate(false, &enc.cert)) != SAR_OK) {
            TEVO_LOG_ERR("enumContainerCerts, SKF_ExportCertificate(FALSE) rv = 0x%08X [%s] [%s]\n", skf,
                         deviceName.c_str(), name.c_str());
        } else if ((skf = c.exportCertificate(true, &sign.cert)) != SAR_OK) {
            TEVO_LOG_ERR("enumContainerCerts, SKF_ExportCertificate rv = 0x%08X [%s] [%s]\n", skf, deviceName.c_str(),
                         name.c_str());
        } else {
            cache.push_back(std::move(enc));
            cache.push_back(std::move(sign));
        }
    }
}

// Connects (or finds) one device, opens its first application and walks
// its containers.
void enumDevice(SafAppHandle *h, const device::SkfDriver &d, int32_t driverIndex, const std::string &devName) {
    device::DeviceTable &table = h->devices;
    // A device already in the table is reused with its open handle, which spares a second
    // connection and keeps its index.
    int32_t index = findDevice(table, driverIndex, devName);
    DEVHANDLE dev = index >= 0 ? table.entries[static_cast<size_t>(index)].dev : nullptr;
    // Decides who owns the connection on failure: one made in this call is closed again, while one
    // from the table stays open because the table still refers to it.
    const bool known = index >= 0;
    if (!known) {
        if (table.count >= device::kMaxDevices) {
            TEVO_LOG_ERR("enumContainerCerts, device table full (%u), [%s] skipped\n", device::kMaxDevices,
                         devName.c_str());
            return;
        }
        ULONG rv = device::connectDevice(d, devName.c_str(), &dev);
        if (rv != SAR_OK) {
            TEVO_LOG_ERR("enumContainerCerts, SKF_ConnectDev rv = 0x%08X nDeviceTypeIndex = %d, pDeviceName = [%s]\n", rv,
                         driverIndex, devName.c_str());
            return;
        }
    }
    auto forget = [&] {
        if (!known) device::disconnectDevice(d, dev);
    };
    device::DeviceLock lock;
    // No application is open yet at this point, so the lock is taken with a null one.
    ULONG rv = lock.take(device::Device(d, dev, nullptr));
    if (rv != SAR_OK) {
        forget();
        TEVO_LOG_ERR("enumContainerCerts, SKF_LockDev rv = 0x%08X nDeviceTypeIndex = %d, pDeviceName = [%s]\n", rv,
                     driverIndex, devName.c_str());
        return;
    }
    // A failed unlock is logged and the walk goes on. What was read from the device remains valid.
    auto unlock = [&] {
        if ((rv = lock.unlock()) != SAR_OK)
            TEVO_LOG_ERR("enumContainerCerts, SKF_UnlockDev rv = 0x%08X DeviceHandle = %d\n", rv, devHandleNumber(dev));
    };
    // Null for a new device, and also for a known one whose application clearDeviceContainerCerts
    // has closed. Both cases open it again below.
    HAPPLICATION app = known ? table.entries[static_cast<size_t>(index)].app : nullptr;
    if (!app) {
        char apps[kAppListSize] = {0};
        ULONG size = kAppListSize - 1;
        rv = lock.device().listApplications(apps, &size);
        // The driver writes size back, so it is capped to the buffer before nameList relies on it
        // as the limit of its reading.
        std::vector<std::string> names = rv == SAR_OK ? nameList(apps, std::min<size_t>(size, kAppListSize - 1))
                                                      : std::vector<std::string>{};
        // A device without any application has no containers to offer and is handled like a failed
        // listing.
        if (rv != SAR_OK || names.empty()) {
            unlock();
            forget();
            TEVO_LOG_ERR("enumContainerCerts, SKF_EnumApplication rv = 0x%08X lib_path = [%s], pDeviceName = [%s]\n", rv,
                         d.path.c_str(), devName.c_str());
            return;
        }
        // Only the first application is opened. Containers in further ones are not listed.
        rv = lock.device().openApplication(names[0].c_str(), &app);
        if (rv != SAR_OK) {
            unlock();
            forget();
            TEVO_LOG_ERR("enumContainerCerts, SKF_OpenApplication rv = 0x%08X lib_path = [%s], pDeviceName = [%s] "
                         "szAppName = [%s] ulSize = %u\n",
                         rv, d.path.c_str(), devName.c_str(), names[0].c_str(), size);
            return;
        }
    }
    char list[kContainerListSize] = {0};
    ULONG size = kContainerListSize - 1;
    // The same device, now with its application, which the container calls need.
    const device::Device opened(d, dev, app);
    rv = opened.listContainers(list, &size);
    if (rv != SAR_OK) {
        TEVO_LOG_ERR("enumContainerCerts, SKF_EnumContainer rv = 0x%08X skfIdx = %d, pDeviceName[%s]\n", rv,
                     driverIndex, devName.c_str());
        if (!known) {
            // A new device is undone in reverse order: application closed while the lock is still
            // held, then unlocked, then disconnected.
            opened.closeApplication(app);
        } else {
            // A known device keeps the application, which may have been opened just now. Without
            // storing it the handle would be lost and the next walk would open another.
            table.entries[static_cast<size_t>(index)].app = app;
        }
        unlock();
        forget();
        return;
    }
    // A new device enters the table only once every step has succeeded, so failed attempts take up
    // no slot. With three entries it gets index 3 and the count becomes 4. That index goes into
    // container names, so entries must not be moved.
    if (!known) index = static_cast<int32_t>(table.count++);
    device::DeviceEntry &e = table.entries[static_cast<size_t>(index)];
    e.dev = dev;
    e.app = app;
    e.driverIndex = driverIndex;
    e.name = devName;
    // Runs while the lock is still held, because it opens containers and exports from them.
    enumDeviceContainers(h, opened, driverIndex, index, devName,
                         nameList(list, std::min<size_t>(size, kContainerListSize - 1)));
    unlock();
}

}  // namespace

void clearDeviceContainerCerts(SafAppHandle *h) {
    for (uint32_t i = 0; i < h->devices.count && i < device::kMaxDevices; ++i) {
        device::DeviceEntry &e = h->devices.entries[i];
        const device::SkfDriver *d = device::driverFor(e);
        if (!d || !e.app) continue;
        // Status 1 is the one that calls for closing. For any other value the application stays
        // open and is reused by the next walk.
        if (device::moduleStatus(d->path.c_str()) != 1) continue;
        // The stale handle goes even when the device cannot be locked; only
        // a device this walk locked is unlocked.
        device::DeviceLock lock;
        lock.take(device::Device(*d, e));
        lock.device().closeApplication(e.app);
        lock.unlock();
        // The null is what makes enumDevice open the application again. The entry and its
        // connection stay, so the device keeps its index.
        e.app = nullptr;
    }
}

uint32_t GenAlgoInfoFromContainerName(const device::Device &dev, const char *plainName, std::string *suffix) {
    // Cleared first and set only on success, so it is empty after every error.
    suffix->clear();
    const size_t len = std::strlen(plainName);
    if (len > device::kMaxContainerNameLen) {
        TEVO_LOG_ERR("GenAlgoInfoFromContainerName, uiSKFContainerNameLen too long,  uiSKFContainerNameLen = %d\n",
                     static_cast<int>(len));
        return SAR_IndataLenErr;
    }
    // A name that contains one of these words already tells its type, so the device is not asked
    // and the empty suffix is the answer.
    for (const char *word : {"RSA_1024", "RSA_2048", "RSA_3072", "RSA_4096", "SM2", "SCAN"})
        if (std::strstr(plainName, word)) return SAR_Ok;

    uint32_t rv = SAR_Ok;
    // In: the room in key. Out: the length of the exported blob, from which the key's type is
    // judged below.
    ULONG keyLen = 2048;
    std::vector<uint8_t> key(keyLen);
    device::Container c;
    ULONG skf = dev.openContainer(plainName, &c);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("GenAlgoInfoFromContainerName, SKF_OpenContainer rv = 0x%08X\n", skf);
        rv = SAR_ObjErr;
    } else {
        skf = c.exportPublicKey(true, key.data(), &keyLen);
        // Closed before the result is looked at, so the container does not stay open on either
        // outcome.
        c.close();
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("GenAlgoInfoFromContainerName, SKF_ExportPublicKey rv = 0x%08X\n", skf);
            rv = SAR_KeyNotFoundErr;
        }
    }
    if (rv == SAR_Ok) {
        uint32_t firstWord = 0;
        // Stays zero for a blob shorter than four bytes, and the RSA test below then rejects it
        // unless the size matches exactly.
        if (keyLen >= 4) std::memcpy(&firstWord, key.data(), 4);
        // The exact size of the ECC structure is tested first, so such a blob is never judged by
        // its first word. The RSA test also accepts sizes other than the structure's, given at
        // least 8 bytes and a first word that is a nonzero multiple of 1024: 65536 passes, 1025
        // does not.
        if (keyLen == sizeof(ECCPUBLICKEYBLOB)) {
            *suffix = "_Append_SM2_CONTAINER";
        } else if (keyLen == sizeof(RSAPUBLICKEYBLOB) || (keyLen >= 8 && firstWord % 1024 == 0 && firstWord)) {
            uint32_t bits = 0;
            // Both ways into this branch guarantee the eight bytes read up to here. The bit length
            // is taken in the machine's byte order.
            std::memcpy(&bits, key.data() + 4, 4);  // RSAPUBLICKEYBLOB.BitLen
            switch (bits) {
                case 1024: *suffix = "_Append_RSA_1024_CONTAINER"; break;
                case 2048: *suffix = "_Append_RSA_2048_CONTAINER"; break;
                case 3072: *suffix = "_Append_RSA_3072_CONTAINER"; break;
                case 4096: *suffix = "_Append_RSA_4096_CONTAINER"; break;
                default:
                    TEVO_LOG_ERR("GenAlgoInfoFromContainerName, unsupport rsa bit len %u\n", bits);
                    rv = SAR_IndataErr;
            }
        } else {
            TEVO_LOG_ERR("GenAlgoInfoFromContainerName, wrong public key length %u\n", keyLen);
            rv = SAR_IndataErr;
        }
    }
    if (rv != SAR_Ok)
        TEVO_LOG_ERR("GenAlgoInfoFromContainerName, sContainerName error [%s] ret = %d ulPublicKeyLen error, "
                     "ulPublicKeyLen = %d right ECC pubkey len should be = %u right RSA pubkey len should be = %u\n",
                     plainName, static_cast<int>(rv), static_cast<int>(keyLen),
                     static_cast<uint32_t>(sizeof(ECCPUBLICKEYBLOB)), static_cast<uint32_t>(sizeof(RSAPUBLICKEYBLOB)));
    return rv;
}

// The order matters: stale applications are closed before devices are walked, the cache is emptied
// before anything is added, and drivers are loaded before the connecting ones are asked for.
void enumContainerCerts(SafAppHandle *h, bool scanOnly) {
    clearDeviceContainerCerts(h);
    // Ends the life of every pointer handed out in an earlier list.
    h->containerCerts.entries.clear();
    if (h->legacyKey == 1) enumLegacyCerts(h);
    loadLibrary(h);
    for (const int32_t i : device::connectingDrivers(effectiveDeviceMask(*h))) {
        // The index is read on each turn, as loading the drivers or walking a scan container may
        // have set it.
        if (scanOnly && i != device::scanDriverIndex()) continue;
        const device::SkfDriver &d = *device::driverAt(i);
        char devs[kDeviceListSize] = {0};
        ULONG size = kDeviceListSize - 1;
        ULONG rv = device::listDevices(d, devs, &size);
        // SAR_DEVICE_REMOVED is not treated as an error: the size test below decides whether there
        // is anything to walk.
        if (rv != SAR_OK && rv != SAR_DEVICE_REMOVED) {
            TEVO_LOG_ERR("enumContainerCerts->SKF_EnumDev skfIdx = %d lib_path:[%s] rv = 0x%08X\n", static_cast<int>(i),
                         d.path.c_str(), rv);
            continue;
        }
        // A list of one byte can hold only its ending zero, so there is no device to visit.
        if (size <= 1) continue;
        for (const std::string &name : nameList(devs, std::min<size_t>(size, kDeviceListSize - 1)))
            enumDevice(h, d, i, name);
    }
}

namespace {

// Steps shared by both enumerations, up to a filled cache.
uint32_t enumerate(SafAppHandle *h, const char *routine) {
    // Any failure in preparing the legacy key is reported as SAR_NotExportErr. The original code
    // is found only in the log.
    uint32_t rv = CheckAndInitializeOldKey(h);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("%s, CheckAndInitializeOldKey , rv =  %d\n", routine, static_cast<int>(rv));
        return SAR_NotExportErr;
    }
    {
        // Opened only to learn whether the scan driver is there. If so, it counts as a present key
        // even without a legacy one.
        platform::DynamicLibrary scan(device::kScanDriverName);
        if (scan.isOpen()) {
            h->keyPresent = 1;
            h->scanLibrary = 1;
        }
    }
    if (h->keyPresent == 0) {
        TEVO_LOG_ERR("%s, not exist TEVO key , rv =  %d\n", routine, static_cast<int>(SAR_NotExportErr));
        return SAR_NotExportErr;
    }
    // With both a legacy key and the scan library, the legacy certificates come from their own
    // library and only the scan driver is walked. In all other cases every connecting driver is.
    enumContainerCerts(h, h->legacyKey == 1 && h->scanLibrary == 1);
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_EnumCertificates(SafAppHandle *h, SGD_USR_CERT_ENUMLIST *list) {
    // Cleared before anything can fail, so on an error the caller finds a count of zero and null
    // pointers.
    std::memset(list, 0, sizeof *list);
    if (uint32_t rv = enumerate(h, "S_SAF_EnumCertificates")) return rv;
    const auto &entries = h->containerCerts.entries;
    list->certCount = static_cast<SGD_UINT32>(entries.size());
    for (size_t i = 0; i < entries.size() && i < SGD_MAX_COUNT; ++i) {
        // The list borrows the cached bytes and copies nothing, so the caller must not free or
        // change them. The pointers are taken only after the walk, because growing the cache could
        // move the entries.
        list->certificate[i] = const_cast<SGD_UCHAR *>(entries[i].cert.data());
        list->certificateLen[i] = static_cast<SGD_UINT32>(entries[i].cert.size());
        list->containerName[i] = reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(entries[i].containerName.c_str()));
        list->containerNameLen[i] = static_cast<SGD_UINT32>(entries[i].containerName.size());
        list->keyUsage[i] = entries[i].keyUsage;
    }
    return SAR_Ok;
}

// Works like S_SAF_EnumCertificates but reports the key type in place of the certificate. A
// container thus appears twice, once for each usage.
uint32_t S_SAF_EnumKeyContainerInfo(SafAppHandle *h, SGD_KEYCONTAINERINFO_ENUMLIST *list) {
    std::memset(list, 0, sizeof *list);
    if (uint32_t rv = enumerate(h, "S_SAF_EnumKeyContainerInfo")) return rv;
    const auto &entries = h->containerCerts.entries;
    list->keyPairCount = static_cast<SGD_UINT32>(entries.size());
    for (size_t i = 0; i < entries.size() && i < SGD_MAX_COUNT; ++i) {
        // Also borrowed from the cache, with the same lifetime as the names in the certificate
        // list.
        list->containerName[i] = reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(entries[i].containerName.c_str()));
        list->containerNameLen[i] = static_cast<SGD_UINT32>(entries[i].containerName.size());
        list->keyUsage[i] = entries[i].keyUsage;
        list->keyType[i] = entries[i].keyType;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
