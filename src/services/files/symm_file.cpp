// S_SAF_Ext_SymmEncDecFile: a file encrypted or decrypted into another with
// a clear key, in pieces of 8192 bytes.
//
// The output is written beside its final name and renamed into place once
// the last piece and the final block are written (platform::
// ReplacingOutputFile).  A failed operation therefore leaves the output path
// exactly as it was: no half-written file that looks complete, no previous
// file truncated by an operation that then fails, and an output path equal
// to the input path reads the whole input before replacing it.
#include <openssl/crypto.h>

#include <cinttypes>
#include <memory>
#include <new>
#include <string>

#include "base/log.h"
#include "engine/symm/symm.h"
#include "platform/files.h"
#include "saf.h"
#include "services/files/file_path.h"
#include "services/files/files.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_Ext_SymmEncDecFile";
constexpr uint32_t kPieceLen = 8192;
constexpr uint64_t kMaxInputLen = 0xFFFFFFF0u;
// One allocation holds the piece read and the engine's output for it (a
// piece and up to a block more, for an update and for the final).
constexpr size_t kBufferLen = 1024 * 1024;
constexpr size_t kOutputAt = kPieceLen;
constexpr size_t kOutputRoom = kPieceLen + 128;
static_assert(kOutputAt + kOutputRoom <= kBufferLen);
static_assert(kOutputRoom >= kPieceLen + engine::kSymmMaxBlockLen);

// The engine's cipher of an algorithm identifier and the key (and IV)
// length it takes.
struct Cipher {
    uint32_t type;
    uint32_t mode;
    uint32_t keyLen;
};

bool cipherOf(uint32_t algId, Cipher *c) {
    switch (algId) {
        case 0x401: *c = {engine::kSymmSm4, engine::kSymmModeSm4Ecb, 16}; return true;
        case 0x402: *c = {engine::kSymmSm4, engine::kSymmModeSm4Cbc, 16}; return true;
        case 0x4001: *c = {engine::kSymmAes128, engine::kSymmModeAesEcb, 16}; return true;
        case 0x4002: *c = {engine::kSymmAes128, engine::kSymmModeAesCbc, 16}; return true;
        case 0:
        case 0x2001: *c = {engine::kSymmTripleDes, engine::kSymmModeEcb, 24}; return true;
        case 0x2002: *c = {engine::kSymmTripleDes, engine::kSymmModeCbc, 24}; return true;
        default: return false;
    }
}

// The working buffer; the part that held data (a decrypted plaintext among
// it) is wiped when it goes.
struct BufferDeleter {
    void operator()(uint8_t *p) const {
        OPENSSL_cleanse(p, kOutputAt + kOutputRoom);
        delete[] p;
    }
};
using Buffer = std::unique_ptr<uint8_t[], BufferDeleter>;

uint32_t writeAll(platform::ReplacingOutputFile &out, const uint8_t *data, uint32_t n) {
    const size_t put = out.write(data, n);
    if (put != n) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, fwrite failed, outDataLen = %d writeLen = %d\n", static_cast<int>(n),
                     static_cast<int>(put));
        return SAR_FileErr;
    }
    return SAR_Ok;
}

// Every piece through the engine's update, then its final, each output
// written as it comes.
uint32_t runCipher(EngineSymmCtx *ctx, SymmDirection direction, platform::InputFile &in,
                   platform::ReplacingOutputFile &out, uint8_t *buf) {
    const bool encrypt = direction == SymmDirection::Encrypt;
    uint8_t *piece = buf;
    uint8_t *output = buf + kOutputAt;
    for (uint64_t remaining = in.size(); remaining > 0;) {
        const uint32_t n = remaining < kPieceLen ? static_cast<uint32_t>(remaining) : kPieceLen;
        const size_t got = in.read(piece, n);
        if (got != n) {
            TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, fread failed, readLen = %d inDataLen = %d\n",
                         static_cast<int>(got), static_cast<int>(n));
            return SAR_FileErr;
        }
        remaining -= n;
        uint32_t outLen = 0;
        EngineResult e = encrypt ? TEVO_Openssl_EncryptUpdate(ctx, piece, n, output, &outLen)
                                 : TEVO_Openssl_DecryptUpdate(ctx, piece, n, output, &outLen);
        if (e != engine::kOk || outLen > kOutputRoom) {
            TEVO_LOG_ERR(encrypt ? "S_SAF_Ext_SymmEncDecFile, TEVO_Openssl_EncryptUpdate rv = %d\n"
                                 : "S_SAF_Ext_SymmEncDecFile, TEVO_Openssl_DecryptUpdate rv = %d\n",
                         e);
            return SAR_SymmEncryptErr;
        }
        if (uint32_t rv = writeAll(out, output, outLen)) return rv;
    }
    uint32_t outLen = 0;
    EngineResult e = encrypt ? TEVO_Openssl_EncryptFinal(ctx, output, &outLen)
                             : TEVO_Openssl_DecryptFinal(ctx, output, &outLen);
    if (e != engine::kOk || outLen > kOutputRoom) {
        TEVO_LOG_ERR(encrypt ? "S_SAF_Ext_SymmEncDecFile, TEVO_Openssl_EncryptFinal rv = %d\n"
                             : "S_SAF_Ext_SymmEncDecFile, TEVO_Openssl_DecryptFinal rv = %d\n",
                     e);
        return SAR_SymmEncryptErr;
    }
    return writeAll(out, output, outLen);
}

}  // namespace

uint32_t S_SAF_Ext_SymmEncDecFile(uint32_t algId, const uint8_t *iv, uint32_t ivLen, const uint8_t *key,
                                  uint32_t keyLen, const uint8_t *inPath, uint32_t inPathLen, const uint8_t *outPath,
                                  uint32_t outPathLen, SymmDirection direction) {
    std::string inName;
    if (uint32_t rv = files::systemPath(kRoutine, "inDataFilePathLen", inPath, inPathLen, &inName)) return rv;
    platform::InputFile in;
    if (!in.open(inName)) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, fopen [%s] error!\n", inName.c_str());
        return SAR_FileErr;
    }
    if (in.size() > kMaxInputLen) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, inDataFileLen too long, inDataFileLen = %" PRIu64
                     " max length  = 0xFFFFFFF0\n",
                     in.size());
        return SAR_FileErr;
    }
    if (in.size() == 0) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, inDataFileLen must > 0, inDataFileLen = %" PRIu64 "\n", in.size());
        return SAR_FileErr;
    }

    std::string outName;
    if (uint32_t rv = files::systemPath(kRoutine, "outDataFilePathLen", outPath, outPathLen, &outName)) return rv;
    platform::ReplacingOutputFile out;
    if (!out.open(outName)) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, fopen [%s] error!\n", outName.c_str());
        return SAR_FileErr;
    }
    Buffer buf(new (std::nothrow) uint8_t[kBufferLen]);
    if (!buf) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, malloc failed, len = %d\n", static_cast<int>(kBufferLen));
        return SAR_MemoryErr;
    }

    Cipher c{};
    if (!cipherOf(algId, &c)) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDec, Unsupport symmalg: %lu\n", static_cast<unsigned long>(algId));
        return SAR_NotSupportYetErr;
    }
    // A missing IV is zero bytes; a given one has the key's length.
    const uint8_t zeroIv[24] = {};
    const bool ivGiven = iv && ivLen;
    if (keyLen != c.keyLen) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDec, wrong symmkey length: %lu\n", static_cast<unsigned long>(keyLen));
        return SAR_IndataLenErr;
    }
    if (ivGiven && ivLen != c.keyLen) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDec, wrong iv length :%lu\n", static_cast<unsigned long>(ivLen));
        return SAR_IndataLenErr;
    }

    EngineSymmCtxPtr ctx;
    EngineResult e = TEVO_Openssl_SymmAcquireContext(&ctx, c.type, static_cast<uint32_t>(direction), key, keyLen,
                                                     ivGiven ? iv : zeroIv, c.mode);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, TEVO_Openssl_SymmAcquireContext rv = %d\n", e);
        return SAR_SymmEncryptErr;
    }
    if (uint32_t rv = runCipher(ctx.get(), direction, in, out, buf.get())) return rv;
    // The input closes before the output takes its name, which may be the
    // input's own: Windows does not replace a file that is still open.
    in.close();
    if (!out.commit()) {
        TEVO_LOG_ERR("S_SAF_Ext_SymmEncDecFile, fclose [%s] error!\n", outName.c_str());
        return SAR_FileErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
