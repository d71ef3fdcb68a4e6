// Files, user data files and their per-file PINs.
#include "core/app_keys.h"
#include "driver/token.h"

#include <cstdio>
#include <cstring>

using namespace softskf;
using namespace softskf::drv;

namespace {

// Counts bytes without the terminating zero: a name of 32 bytes is accepted and one of 33 is not.
constexpr size_t kMaxFileName = 32;
constexpr uint32_t kMaxFileSize = 16u * 1024 * 1024;

// Reads past the end are shortened, not refused. For a 100-byte file, offset 90 with size 20 gives
// 10 bytes, offset 100 gives none and offset 101 is an error. The offset check has to come first,
// as it keeps f.size - ulOffset from wrapping. f.data must hold f.size bytes.
ULONG readAt(const FileRec &f, ULONG ulOffset, ULONG ulSize, std::string &out) {
    if (ulOffset > f.size) return SAR_INDATALENERR;
    size_t n = std::min<size_t>(ulSize, f.size - ulOffset);
    out.assign(reinterpret_cast<const char *>(f.data.data()) + ulOffset, n);
    return SAR_OK;
}

// Files have a fixed size, and a write must fit in it completely: at offset 90 of a 100-byte file,
// 10 bytes pass and 11 are refused. The whole content is copied, patched and stored again. With
// ulSize 0, pbData may be null. Callers check the rights beforehand.
ULONG writeAt(Store &store, const FileRec &f, ULONG ulOffset, const BYTE *pbData, ULONG ulSize) {
    // Added in 64 bits, because a large offset plus a large size could wrap in 32 bits and pass
    // the test.
    if (static_cast<uint64_t>(ulOffset) + ulSize > f.size) return SAR_INDATALENERR;
    Bytes data = f.data;
    if (ulSize) std::memcpy(data.data() + ulOffset, pbData, ulSize);
    WriteTx tx(store.db());
    store.writeFileData(f.appId, f.name, data);
    tx.commit();
    return SAR_OK;
}

// Maps a numeric file id to the name under which the file is stored: 0x1A becomes 0x001A. Only the
// low 16 bits count, so 0x1001A names the same file. These files share one namespace with those of
// SKF_CreateFile, so the same text used there means the same file.
std::string userFileName(ULONG id) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%04X", id & 0xFFFFu);
    return name;
}

}  // namespace

ULONG DEVAPI SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize, ULONG ulReadRights,
                            ULONG ulWriteRights) {
    return guarded("SKF_CreateFile", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!szFileName || !*szFileName) return SAR_INVALIDPARAMERR;
        // strnlen looks at no more than 33 bytes, so a missing terminator does not lead to an
        // unbounded read.
        if (strnlen(szFileName, kMaxFileName + 1) > kMaxFileName) return SAR_NAMELENERR;
        if (ulFileSize > kMaxFileSize) return SAR_NO_ROOM;
        Store &store = token().store();
        auto a = store.app(app->appId);
        if (!rightsAllow(a->createFileRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        if (store.file(app->appId, szFileName)) return SAR_FILE_ALREADY_EXIST;
        auto dev = store.device(app->deviceId);
        // The sum is made in 64 bits so that it cannot wrap. With 1000 bytes in total and 900
        // used, a file of 100 bytes still fits and one of 101 does not. The full size is charged
        // at creation, before anything has been written.
        if (store.usedSpace(app->deviceId) + static_cast<uint64_t>(ulFileSize) > dev->totalSpace) return SAR_NO_ROOM;
        WriteTx tx(store.db());
        store.insertFile(FileRec{app->appId, szFileName, ulFileSize, ulReadRights, ulWriteRights, {}});
        tx.commit();
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
    return guarded("SKF_DeleteFile", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szFileName, kMaxFileName)) return SAR_INVALIDPARAMERR;
        Store &store = token().store();
        auto f = store.file(app->appId, szFileName);
        if (!f) return SAR_FILE_NOT_EXIST;
        // Deleting takes the file's write rights. The application's createFileRights, which
        // SKF_CreateFile checks, play no part here.
        if (!rightsAllow(f->writeRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        WriteTx tx(store.db());
        store.deleteFile(app->appId, szFileName);
        tx.commit();
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize) {
    return guarded("SKF_EnumFiles", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        std::vector<std::string> names;
        for (const auto &f : token().store().files(app->appId, false)) names.push_back(f.name);
        return putNameList(names, szFileList, pulSize);
    });
}

// Makes no rights check of its own, so the size and rights of a file can be looked up even where
// reading its content would be refused.
ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE *pFileInfo) {
    return guarded("SKF_GetFileInfo", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szFileName, kMaxFileName) || !pFileInfo) return SAR_INVALIDPARAMERR;
        auto f = token().store().file(app->appId, szFileName);
        if (!f) return SAR_FILE_NOT_EXIST;
        std::memset(pFileInfo, 0, sizeof *pFileInfo);
        // The copy stops one byte short of the field, and the memset above supplies the
        // terminating zero.
        std::memcpy(pFileInfo->FileName, f->name.data(), std::min(f->name.size(), sizeof pFileInfo->FileName - 1));
        pFileInfo->FileSize = f->size;
        pFileInfo->ReadRights = f->readRights;
        pFileInfo->WriteRights = f->writeRights;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize, BYTE *pbOutData,
                          ULONG *pulOutLen) {
    return guarded("SKF_ReadFile", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szFileName, kMaxFileName) || !pulOutLen) return SAR_INVALIDPARAMERR;
        auto f = token().store().file(app->appId, szFileName);
        if (!f) return SAR_FILE_NOT_EXIST;
        if (!rightsAllow(f->readRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        std::string data;
        // A range running past the end yields fewer bytes than asked for, and the caller learns
        // the real number through pulOutLen.
        if ((rv = readAt(*f, ulOffset, ulSize, data)) != SAR_OK) return rv;
        return putOut(reinterpret_cast<const uint8_t *>(data.data()), data.size(), pbOutData, pulOutLen);
    });
}

ULONG DEVAPI SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE *pbData, ULONG ulSize) {
    return guarded("SKF_WriteFile", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szFileName, kMaxFileName) || (ulSize && !pbData)) return SAR_INVALIDPARAMERR;
        Store &store = token().store();
        auto f = store.file(app->appId, szFileName);
        if (!f) return SAR_FILE_NOT_EXIST;
        if (!rightsAllow(f->writeRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        return writeAt(store, *f, ulOffset, pbData, ulSize);
    });
}

ULONG DEVAPI SKF_ReadUsrDataFile(HAPPLICATION hApplication, ULONG ulFileId, ULONG /*ulFileType*/, ULONG ulOffset,
                                 ULONG ulSize, BYTE *pbOutData) {
    return guarded("SKF_ReadUsrDataFile", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!pbOutData && ulSize) return SAR_INVALIDPARAMERR;
        auto f = token().store().file(app->appId, userFileName(ulFileId));
        if (!f) return SAR_FILE_NOT_EXIST;
        if (!rightsAllow(f->readRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        std::string data;
        if ((rv = readAt(*f, ulOffset, ulSize, data)) != SAR_OK) return rv;
        // This function has no output length, so a short read could not be told from a full one.
        // Asking for 20 bytes at offset 90 of a 100-byte file therefore fails, and nothing is
        // copied to the caller.
        if (data.size() != ulSize) return SAR_READFILEERR;
        if (ulSize) std::memcpy(pbOutData, data.data(), ulSize);
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_WriteUsrDataFile(HAPPLICATION hApplication, ULONG ulFileId, ULONG /*ulFileType*/, ULONG ulOffset,
                                  ULONG ulSize, BYTE *pbData) {
    return guarded("SKF_WriteUsrDataFile", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!pbData && ulSize) return SAR_INVALIDPARAMERR;
        Store &store = token().store();
        auto f = store.file(app->appId, userFileName(ulFileId));
        if (!f) return SAR_FILE_NOT_EXIST;
        const LoginState &st = token().login(app->appId, app->generation);
        // Any one of three conditions is enough: the file's own write rights, an entry for this
        // file in the login state's filePins, or a user login when no PIN is stored for the file.
        // Once a file has its own PIN, the user login by itself no longer satisfies the third. The
        // id is masked as in userFileName, so the PIN looked up belongs to the file opened.
        bool allowed = rightsAllow(f->writeRights, *app) || st.filePins.count(ulFileId & 0xFFFFu) ||
                       (st.user && !store.pin(app->appId, kPinFileBase + (ulFileId & 0xFFFFu)));
        if (!allowed) return SAR_USER_NOT_LOGGED_IN;
        return writeAt(store, *f, ulOffset, pbData, ulSize);
    });
}

ULONG DEVAPI SKF_Ext_CreateMultiUser(HAPPLICATION hApplication, ULONG ulFileId, ULONG ulSize, LPSTR szPIN) {
    return guarded("SKF_Ext_CreateMultiUser", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!szPIN || ulFileId > 0xFFFF || ulSize == 0 || ulSize > kMaxFileSize) return SAR_INVALIDPARAMERR;
        // Copies at most kPinMaxLen + 1 bytes. An overlong PIN thus still arrives one byte too
        // long for the length check, without the caller's string being read to its end.
        std::string pin(szPIN, strnlen(szPIN, kPinMaxLen + 1));
        if (!pinLengthOk(pin)) return SAR_PIN_LEN_RANGE;
        if (!adminLoggedIn(*app)) return SAR_USER_NOT_LOGGED_IN;
        Store &store = token().store();
        std::string name = userFileName(ulFileId);
        if (store.file(app->appId, name)) return SAR_FILE_ALREADY_EXIST;
        // The file and its PIN are written in one transaction, so that they are committed
        // together. A file without its PIN would be open to writing by a plain user login in
        // SKF_WriteUsrDataFile.
        WriteTx tx(store.db());
        store.insertFile(FileRec{app->appId, name, ulSize, SECURE_ANYONE_ACCOUNT, SECURE_NEVER_ACCOUNT, {}});
        createFilePin(store, app->appId, ulFileId, pin, 6);
        tx.commit();
        return SAR_OK;
    });
}
