// SZCA seals kept as a PKCS#11 data object: the public token object of class
// CKO_DATA labelled "101" on the first slot with a token, read through the
// authority's PKCS#11 module without a login.
//
// The module is loaded by name for each read and released on every path:
// the session closed, the module finalised (only when this read's
// C_Initialize succeeded, so that a module that other code in the process had
// initialised is not torn down under it), the library unloaded.
#include <cerrno>
#include <new>
#include <vector>

#include "base/log.h"
#include "platform/dynload.h"
#include "services/seals/internal.h"
#include "services/seals/pkcs11.h"
#include "services/seals/seals.h"

namespace tevo::services::seals {

namespace {

using namespace pkcs11;

constexpr char kSealLabel[] = "101";
// The largest seal accepted, as the library's largest data argument.
constexpr CK_ULONG kMaxSealLen = 0x70000000UL;

struct Module {
    CK_C_Initialize initialize = nullptr;
    CK_C_Finalize finalize = nullptr;
    CK_C_GetSlotList getSlotList = nullptr;
    CK_C_OpenSession openSession = nullptr;
    CK_C_CloseSession closeSession = nullptr;
    CK_C_FindObjectsInit findObjectsInit = nullptr;
    CK_C_FindObjects findObjects = nullptr;
    CK_C_FindObjectsFinal findObjectsFinal = nullptr;
    CK_C_GetAttributeValue getAttributeValue = nullptr;
};

template <typename Fn>
bool bindOne(const platform::DynamicLibrary &lib, const char *symbol, const char *missingLine, Fn *out) {
    *out = lib.symbolAs<Fn>(symbol);
    if (*out) return true;
    TEVO_LOG_ERR("%s", missingLine);
    return false;
}

bool bind(const platform::DynamicLibrary &lib, Module *m) {
    return bindOne(lib, "C_Initialize", "---SZCA_Initialize == NULL ----\n", &m->initialize) &&
           bindOne(lib, "C_Finalize", "---SZCA_Finalize == NULL ----\n", &m->finalize) &&
           bindOne(lib, "C_GetSlotList", "---SZCA_GetSlotList == NULL ----\n", &m->getSlotList) &&
           bindOne(lib, "C_OpenSession", "---SZCA_OpenSession == NULL ----\n", &m->openSession) &&
           bindOne(lib, "C_CloseSession", "---SZCA_CloseSession == NULL ----\n", &m->closeSession) &&
           bindOne(lib, "C_FindObjectsInit", "---SZCA_FindObjectsInit == NULL ----\n", &m->findObjectsInit) &&
           bindOne(lib, "C_FindObjects", "---SZCA_FindObjects == NULL ----\n", &m->findObjects) &&
           bindOne(lib, "C_FindObjectsFinal", "---SZCA_FindObjectsFinal == NULL ----\n", &m->findObjectsFinal) &&
           bindOne(lib, "C_GetAttributeValue", "---SZCA_GetAttributeValue == NULL ----\n", &m->getAttributeValue);
}

unsigned rvText(CK_RV rv) { return static_cast<unsigned>(rv); }

// The module's state during one read, undone when the record goes.
class Pkcs11Read {
public:
    ~Pkcs11Read() {
        if (session_ != CK_INVALID_HANDLE) m_.closeSession(session_);
        if (initialised_) m_.finalize(nullptr);
        // lib_ unloads as the member goes, after the calls above.
    }

    int32_t run(Bytes *data) {
        errno = 0;
        if (!lib_.open(kSzcaPkcs11Library)) {
            TEVO_LOG_ERR("loadLibrary->LoadLibrary Failed, LastError: %u\n", static_cast<unsigned>(errno));
            TEVO_LOG_WAR("SZcaSealGetSealData, %s\n", platform::lastLibraryError().c_str());
            return kSealDataFailed;
        }
        if (!bind(lib_, &m_)) return kSealDataFailed;

        initialised_ = m_.initialize(nullptr) == CKR_OK;

        CK_SLOT_ID slot = 0;
        if (!firstSlot(&slot)) return kSealDataFailed;

        CK_RV rv = m_.openSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_);
        if (rv != CKR_OK) {
            session_ = CK_INVALID_HANDLE;
            TEVO_LOG_ERR("SZCA_OpenSession error rv = 0x%08X\n", rvText(rv));
            return kSealDataFailed;
        }

        // The search: a public token data object with the seal's label.
        CK_OBJECT_CLASS dataClass = CKO_DATA;
        CK_BBOOL onToken = CK_TRUE;
        CK_BBOOL isPrivate = CK_FALSE;
        char label[sizeof kSealLabel - 1] = {kSealLabel[0], kSealLabel[1], kSealLabel[2]};
        CK_ATTRIBUTE tmpl[5] = {
            {CKA_CLASS, &dataClass, sizeof dataClass},
            {CKA_TOKEN, &onToken, sizeof onToken},
            {CKA_PRIVATE, &isPrivate, sizeof isPrivate},
            {CKA_LABEL, label, sizeof label},
            {CKA_VALUE, nullptr, 0},
        };
        CK_OBJECT_HANDLE object = 0;
        if (!findOne(tmpl, 4, &object)) return kSealDataFailed;

        // The value's length first, then the value.
        rv = m_.getAttributeValue(session_, object, tmpl, 5);
        if (rv != CKR_OK) {
            TEVO_LOG_ERR("SZCA_GetAttributeValue error rv = 0x%08X\n", rvText(rv));
            return kSealDataFailed;
        }
        const CK_ULONG len = tmpl[4].ulValueLen;
        if (len == CK_UNAVAILABLE_INFORMATION || len > kMaxSealLen) {
            TEVO_LOG_ERR("SZCA_GetAttributeValue error rv = 0x%08X\n", rvText(CKR_BUFFER_TOO_SMALL));
            return kSealDataFailed;
        }
        std::vector<uint8_t> value;
        try {
            value.assign(len, 0);
        } catch (const std::bad_alloc &) {
            TEVO_LOG_ERR("SZcaSealGetSealData, malloc error\n");
            return kSealDataFailed;
        }
        tmpl[4].pValue = value.data();
        tmpl[4].ulValueLen = len;
        rv = m_.getAttributeValue(session_, object, tmpl, 5);
        if (rv != CKR_OK || tmpl[4].ulValueLen > len) {
            TEVO_LOG_ERR("SZCA_GetAttributeValue error rv = 0x%08X\n", rvText(rv));
            return kSealDataFailed;
        }
        value.resize(tmpl[4].ulValueLen);
        *data = std::move(value);
        return 0;
    }

private:
    // The first slot with a token.  The list is asked for its length first,
    // so that any number of slots is taken.
    bool firstSlot(CK_SLOT_ID *slot) {
        CK_ULONG count = 0;
        CK_RV rv = m_.getSlotList(CK_TRUE, nullptr, &count);
        std::vector<CK_SLOT_ID> slots;
        if (rv == CKR_OK && count > 0) {
            try {
                slots.resize(count);
            } catch (const std::bad_alloc &) {
                return false;
            }
            rv = m_.getSlotList(CK_TRUE, slots.data(), &count);
        }
        if (rv != CKR_OK) {
            TEVO_LOG_ERR("SZCA_GetSlotList error rv = 0x%08X\n", rvText(rv));
            return false;
        }
        if (count == 0 || slots.empty()) {
            TEVO_LOG_ERR("SZCA_GetSlotList error rv = 0x%08X, no slot with a token\n", rvText(rv));
            return false;
        }
        *slot = slots[0];
        return true;
    }

    bool findOne(CK_ATTRIBUTE *tmpl, CK_ULONG n, CK_OBJECT_HANDLE *object) {
        CK_RV rv = m_.findObjectsInit(session_, tmpl, n);
        if (rv != CKR_OK) {
            TEVO_LOG_ERR("SZCA_FindObjectsInit error rv = 0x%08X\n", rvText(rv));
            return false;
        }
        CK_ULONG found = 0;
        rv = m_.findObjects(session_, object, 1, &found);
        const CK_RV finalRv = m_.findObjectsFinal(session_);
        if (rv != CKR_OK) {
            TEVO_LOG_ERR("SZCA_FindObjects error rv = 0x%08X\n", rvText(rv));
            return false;
        }
        if (finalRv != CKR_OK) {
            TEVO_LOG_ERR("SZCA_FindObjectsFinal error rv = 0x%08X\n", rvText(finalRv));
            return false;
        }
        if (found == 0) {
            TEVO_LOG_ERR("SZCA_FindObjects error, no data object labelled %s\n", kSealLabel);
            return false;
        }
        return true;
    }

    platform::DynamicLibrary lib_;
    Module m_;
    bool initialised_ = false;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};

}  // namespace

int32_t SZcaSealGetSealData(Bytes *data) {
    data->clear();
    Pkcs11Read read;
    return read.run(data);
}

}  // namespace tevo::services::seals
