// S_SAF_Ext_HashFile: a file's digest, read in pieces of 8192 bytes.
#include <memory>
#include <string>

#include "base/log.h"
#include "platform/files.h"
#include "saf.h"
#include "services/files/file_path.h"
#include "services/files/files.h"
#include "services/hash/hash.h"

namespace tevo::services {

namespace {

constexpr uint32_t kPieceLen = 8192;

struct HashObjDeleter {
    void operator()(SafHashObj *obj) const { S_SAF_DestroyHashObj(obj); }
};
using HashObjPtr = std::unique_ptr<SafHashObj, HashObjDeleter>;

// Reads the next `n` bytes of the file and feeds them to the hash.  A file
// that gives fewer bytes than its size promised is a read failure.
uint32_t feed(platform::InputFile &file, SafHashObj *obj, uint8_t *piece, uint32_t n) {
    const size_t got = file.read(piece, n);
    if (got != n) {
        TEVO_LOG_ERR("S_SAF_Ext_HashFile, fread failed, readLen = %d inDataLen = %d\n", static_cast<int>(got),
                     static_cast<int>(n));
        return SAR_FileErr;
    }
    if (uint32_t rv = S_SAF_HashUpdate(obj, piece, n)) {
        TEVO_LOG_ERR("S_SAF_Ext_HashFile, S_SAF_HashUpdate , rv = 0x%08X\n", rv);
        return SAR_HashErr;
    }
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_Ext_HashFile(uint32_t hashAlgId, const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *id,
                            uint32_t idLen, const uint8_t *path, uint32_t pathLen, uint8_t *digest,
                            uint32_t *digestLen) {
    std::string name;
    if (uint32_t rv = files::systemPath("S_SAF_Ext_HashFile", "inFileLen", path, pathLen, &name)) return rv;
    platform::InputFile file;
    if (!file.open(name)) {
        TEVO_LOG_ERR("S_SAF_Ext_HashFile, fopen [%s] error!\n", name.c_str());
        return SAR_FileErr;
    }

    SafHashObj *made = nullptr;
    if (uint32_t rv = S_SAF_CreateHashObj(&made, hashAlgId, publicKey, publicKeyLen, id, idLen)) {
        TEVO_LOG_ERR("S_SAF_Ext_HashFile, S_SAF_CreateHashObj , rv = 0x%08X\n", rv);
        return SAR_HashErr;
    }
    HashObjPtr obj(made);

    // Whole pieces while more than one piece's worth remains, then the rest
    // (possibly nothing: an empty file, or one of whole pieces).
    uint8_t piece[kPieceLen];
    uint64_t remaining = file.size();
    for (; remaining >= kPieceLen; remaining -= kPieceLen) {
        if (uint32_t rv = feed(file, obj.get(), piece, kPieceLen)) return rv;
    }
    if (uint32_t rv = feed(file, obj.get(), piece, static_cast<uint32_t>(remaining))) return rv;

    if (uint32_t rv = S_SAF_HashFinal(obj.get(), digest, digestLen)) {
        TEVO_LOG_ERR("S_SAF_Ext_HashFile, S_SAF_HashFinal , rv = 0x%08X\n", rv);
        return SAR_HashErr;
    }
    if (uint32_t rv = S_SAF_DestroyHashObj(obj.release())) {
        TEVO_LOG_ERR("S_SAF_Ext_HashFile, S_SAF_DestroyHashObj , rv = 0x%08X\n", rv);
        return SAR_HashErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
