/*
 * Loads driver libraries and fills their records in one process-wide table. skf_init() opens a
 * library, resets the record and binds the common roles, then those its family flag selects; a
 * missing export leaves a null slot and a warning, and loading still succeeds. Release closes the
 * libraries and empties the records, so function pointers and handles from them must not be used
 * afterwards.
 */
#include "device/skf_driver.h"

#include "base/log.h"

namespace tevo::device {

namespace {

// Missing exports are reported as warnings under the interface header's name.
constexpr const char *kBindingSource = "../../inc/xtiny/skf.h";

// Created on the first driverTable() call and held by pointer, so no destructor closes the
// libraries at process exit; that takes an explicit release.
std::array<SkfDriver, kDriverTableSize> *g_drivers = nullptr;

template <typename Fn>
void bindRole(const SkfDriver &d, Fn &slot, const char *exportName, int line) {
    slot = reinterpret_cast<Fn>(platform::librarySymbol(d.module, exportName));
    if (!slot) log::report(log::kWar, kBindingSource, line, "skf_init->GetProcAddress [%s]\n", exportName);
}

// A macro, so that __LINE__ gives the warning the line of the binding and not one inside
// bindRole().
#define TEVO_BIND(role, exportName) bindRole(d, d.role, exportName, __LINE__)

// The flag is compared as a whole value, not bit by bit, so a combined flag such as 0x5 gets no
// family of its own. Flag 0x4 gets the common roles, the classic eight, clearLogin and its own
// six.
void bindAll(SkfDriver &d, uint32_t flag) {
#define TEVO_BIND_COMMON(name) TEVO_BIND(name, #name);
    TEVO_SKF_COMMON_ROLES(TEVO_BIND_COMMON)
#undef TEVO_BIND_COMMON
    const bool classic = flag == 0x1 || flag == 0x2 || flag == 0x4 || flag == 0x8;
    if (classic) {
        TEVO_BIND(SKF_ExtRSAEncrypt, "SKF_ExtRSAEncrypt");
        TEVO_BIND(SKF_ECCDecrypt, "SKF_ECCDecrypt");
        TEVO_BIND(SKF_RSAEncrypt, "SKF_RSAEncrypt");
        TEVO_BIND(SKF_RSADecrypt, "SKF_RSADecrypt");
        TEVO_BIND(SKF_MultiVerifyPIN, "SKF_MultiVerifyPIN");
        TEVO_BIND(SKF_WriteUsrDataFile, "SKF_WriteUsrDataFile");
        TEVO_BIND(SKF_ReadUsrDataFile, "SKF_ReadUsrDataFile");
        TEVO_BIND(SKF_GetSecureState, "SKF_GetSecureState");
    }
    if (flag == 0x8) TEVO_BIND(SKF_Ext_GetProviderType, "SKF_Ext_GetProviderType");
    if (flag != 0x80) {
        TEVO_BIND(clearLogin, "SKF_ClearSecureState");
    } else {
        TEVO_BIND(clearLogin, "SKF_ClearSecureState_Ext");
        TEVO_BIND(SKF_GetSecureState, "SKF_GetSecureState");
    }
    if (flag == 0x100) TEVO_BIND(SKF_GetSecureState, "SKF_GetSecureState");
    // The same export goes to a separate slot for this family, so secureState() stays unsupported
    // and secureState2() works.
    if (flag == 0x40) TEVO_BIND(getSecureState2, "SKF_GetSecureState");
    if (flag == 0x200) {
        TEVO_BIND(SKF_ECCPrvKeyDecryptEx, "SKF_ECCPrvKeyDecryptEx");
        TEVO_BIND(remoteUnblockPin, "SKF_RemoteUnblockPIN");
        TEVO_BIND(importExtRsaKeyPair, "SKF_ImportExtRSAKeyPair");
        TEVO_BIND(importExtEccKeyPair, "SKF_ImportExtECCKeyPair");
        TEVO_BIND(SKF_GetApplicationInfoEx, "SKF_GetApplicationInfoEx");
    }
    if (flag == 0x4) {
        TEVO_BIND(importExtRsaKeyPair, "SKF_Ext_ImportRSAKeyPair");
        TEVO_BIND(importExtEccKeyPair, "SKF_Ext_ImportECCKeyPair");
        TEVO_BIND(remoteUnblockPin, "SKF_Ext_RemoteUnblockPIN");
        TEVO_BIND(SKF_Ext_GetAuthToken, "SKF_Ext_GetAuthToken");
        TEVO_BIND(SKF_Ext_CAAuth, "SKF_Ext_CAAuth");
        TEVO_BIND(SKF_Ext_CreateMultiUser, "SKF_Ext_CreateMultiUser");
    }
}

#undef TEVO_BIND

}  // namespace

std::array<SkfDriver, kDriverTableSize> &driverTable() {
    if (!g_drivers) g_drivers = new std::array<SkfDriver, kDriverTableSize>();
    return *g_drivers;
}

// path must not be null, as it is copied into a std::string. A failed load leaves the record as it
// was.
int32_t skf_init(SkfDriver &driver, const char *path, uint32_t flag) {
    // Refusing a loaded record keeps its library handle from being overwritten and never closed.
    if (driver.module) return -56;
    platform::LibraryHandle module = platform::openLibrary(path);
    if (!module) {
        TEVO_LOG_ERR("skf_init->LoadLibraryA [%s]\n", path);
        return -52;
    }
    // Clears every role before binding, since bindAll() writes only those of the given family.
    driver = SkfDriver{};
    driver.module = module;
    driver.path = path;
    driver.flag = flag;
    bindAll(driver, flag);
    return 0;
}

// The table itself stays allocated, so references from driverTable() remain valid and records can
// be loaded again.
void releaseDrivers() {
    if (!g_drivers) return;
    for (SkfDriver &d : *g_drivers) {
        if (d.module) platform::closeLibrary(d.module);
        d = SkfDriver{};
    }
}

// References from driverTable() dangle after this; a later driverTable() call would build a new,
// empty table.
void releaseDriverTableForUnload() {
    releaseDrivers();
    delete g_drivers;
    g_drivers = nullptr;
}

}  // namespace tevo::device
