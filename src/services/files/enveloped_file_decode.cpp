// S_SAF_Ext_Decode_Envelope: the header read from the first mebibyte of an
// enveloped file, the content key unwrapped with the container's private
// key, the encrypted content streamed through the matching cipher.
//
// The header readers look only at the window read from the start of the
// file; the content that starts inside it is handed out from the window
// first and then read on from the file, so the input is read once, front to
// back, and no seek is needed.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/log.h"
#include "base/secret.h"
#include "engine/symm/symm.h"
#include "platform/files.h"
#include "saf.h"
#include "services/asymmetric/asymmetric.h"
#include "services/context/context.h"
#include "services/files/enveloped_file.h"
#include "services/symmetric/symmetric.h"

namespace tevo::services {

namespace {

// Turns an enveloped file back into plaintext while holding no more than the header window and one
// piece of content in memory. The entry point takes the algorithm, IV, encrypted key and content
// position from the window, then starts a ContentCipher on one of three routes: legacy key,
// software, or device. decryptStream then moves pieces from ContentSource through the cipher's
// update to the output file and ends with final. The cipher must be started before streaming, and
// nothing else may read the input between the window and ContentSource. The output takes its name
// only at the commit, which is reached after every step has succeeded.
constexpr char kRoutine[] = "S_SAF_Ext_Decode_Envelope";
constexpr uint32_t kPieceLen = 8192;
constexpr uint32_t kOutputRoom = 8320;  // a piece and more than a block
// An update may give back bytes held over from the previous piece as well as the current one, so
// the output area has to exceed a piece by the extra of either cipher route: 8320 - 8192 leaves
// 128 bytes.
static_assert(kOutputRoom >= kPieceLen + engine::kSymmMaxBlockLen);
static_assert(kOutputRoom >= kPieceLen + kSymmOutputExtra);
constexpr uint64_t kMaxInputLen = 0xFFFFFFF0u;
constexpr uint32_t kSm4Ecb = 0x401;
constexpr uint32_t kTripleDesCbc = 0x2002;

// The content read from the window, then from the file.
class ContentSource {
public:
    // Window and file are borrowed and must outlive this object. The file must stand at byte
    // windowLen, and offset must not exceed windowLen: an offset past the window would not be
    // skipped in the file, which simply continues from where it stands.
    ContentSource(const uint8_t *window, size_t windowLen, size_t offset, platform::InputFile &file)
        : window_(window), windowLen_(windowLen), pos_(offset), file_(file) {}
    // Returns fewer than n bytes only when the file itself comes up short. With a window of
    // 1,048,576 bytes and an offset of 1000, 127 reads of 8192 leave 7192 bytes in the window, so
    // the 128th takes those and 1000 more from the file.
    size_t read(uint8_t *out, size_t n) {
        size_t got = 0;
        if (pos_ < windowLen_) {
            // Comparing n with what is left, instead of pos_ + n with the end, keeps the sum from
            // overflowing.
            got = n < windowLen_ - pos_ ? n : windowLen_ - pos_;
            std::memcpy(out, window_ + pos_, got);
            pos_ += got;
        }
        return got < n ? got + file_.read(out + got, n - got) : got;
    }

private:
    const uint8_t *window_;
    size_t windowLen_;
    size_t pos_;
    platform::InputFile &file_;
};

// The cipher that decrypts the content: an engine context (the legacy key
// and software-flag paths) or a session key on the device.
class ContentCipher {
public:
    ContentCipher(SafAppHandle *h) : h_(h) {}
    // Runs on every exit from the decode, including a start that failed halfway. The key handle
    // goes before the key object it was imported through; on the engine routes both are still null
    // here.
    ~ContentCipher() {
        discardKeyHandle(h_, keyHandle_);
        S_SAF_DestroySymmKeyObj(keyObj_);
    }
    // A copy would release the same key handle and key object a second time.
    ContentCipher(const ContentCipher &) = delete;
    ContentCipher &operator=(const ContentCipher &) = delete;

    // Software: the engine's cipher for the SAF identifier.
    uint32_t startEngine(uint32_t symmAlg, const base::SecretBytes &key, const uint8_t *iv, uint32_t ivLen) {
        // Any identifier other than SM4 ECB is handled as triple DES, so the caller has to filter
        // out other algorithms first.
        const bool sm4 = symmAlg == kSm4Ecb;
        const uint32_t keyLen = sm4 ? 16 : 24;
        // Triple DES CBC reads 8 IV bytes; SM4 ECB none.
        if (key.size() != keyLen || (!sm4 && ivLen < 8)) {
            // The engine has not been called yet; -501 is a fixed value logged where its result
            // would stand.
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, TEVO_Openssl_SymmAcquireContext rv = %d keyLen = %u ivLen = %u\n",
                         -501, static_cast<uint32_t>(key.size()), ivLen);
            return SAR_EnvelopedDataDecodeErr;
        }
        const EngineResult e = TEVO_Openssl_SymmAcquireContext(
            &engine_, sm4 ? engine::kSymmSm4 : engine::kSymmTripleDes, engine::kSymmDecrypt, key.data(), keyLen,
            sm4 ? nullptr : iv, sm4 ? engine::kSymmModeSm4Ecb : engine::kSymmModeCbc);
        if (e != engine::kOk) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, TEVO_Openssl_SymmAcquireContext rv = %d\n", e);
            return SAR_EnvelopedDataDecodeErr;
        }
        return SAR_Ok;
    }

    // Device: a key object for decryption and the key imported into it.
    uint32_t startDevice(const uint8_t *name, uint32_t nameLen, uint32_t symmAlg, const uint8_t *iv, uint32_t ivLen,
                         const uint8_t *encryptedKey, uint32_t encryptedKeyLen) {
        // The import below needs the key object, so it is created first. The encrypted key is
        // passed on as it came from the header and only a handle comes back, so this route keeps
        // no plaintext key in this code.
        uint32_t rv = S_SAF_CreateSymmKeyObj(h_, name, nameLen, iv, ivLen, 0, symmAlg, &keyObj_);
        if (rv != SAR_Ok) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, S_SAF_CreateSymmKeyObj rv = 0x%08X\n", rv);
            return SAR_EnvelopedDataDecodeErr;
        }
        rv = S_SAF_ImportEncedKey(h_, *keyObj_, encryptedKey, encryptedKeyLen, &keyHandle_);
        if (rv != SAR_Ok) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, S_SAF_ImportEncedKey rv = 0x%08X\n", rv);
            return SAR_EnvelopedDataDecodeErr;
        }
        return SAR_Ok;
    }

    // Needs a successful start first. outLen goes in as the room at out and comes back as the
    // bytes produced, so out must have kOutputRoom bytes.
    uint32_t update(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t *outLen) {
        *outLen = kOutputRoom;
        // engine_ is set only by startEngine, so it also tells which route was started.
        if (engine_) {
            const EngineResult e = TEVO_Openssl_DecryptUpdate(engine_.get(), in, n, out, outLen);
            // The length is checked even on success, because the caller writes that many bytes
            // from the buffer and a larger value would read past its end. Engine failures return a
            // different code from device failures.
            if (e != engine::kOk || *outLen > kOutputRoom) {
                TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, TEVO_Openssl_DecryptUpdate rv = %d\n", e);
                return SAR_SymmEncryptErr;
            }
            return SAR_Ok;
        }
        const uint32_t rv = S_SAF_SymmDecryptUpdate(h_, keyHandle_, in, n, out, outLen);
        if (rv != SAR_Ok || *outLen > kOutputRoom) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, S_SAF_SymmDecryptUpdate failed, rv = 0x%08X\n", rv);
            return SAR_EnvelopedDataDecodeErr;
        }
        return SAR_Ok;
    }

    // Call once, after the last update, to collect what the cipher still holds. An error here
    // arrives after earlier pieces have been written, which is why the output is committed only
    // later.
    uint32_t final(uint8_t *out, uint32_t *outLen) {
        *outLen = kOutputRoom;
        if (engine_) {
            const EngineResult e = TEVO_Openssl_DecryptFinal(engine_.get(), out, outLen);
            if (e != engine::kOk || *outLen > kOutputRoom) {
                TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, TEVO_Openssl_DecryptFinal rv = %d\n", e);
                return SAR_SymmEncryptErr;
            }
            return SAR_Ok;
        }
        const uint32_t rv = S_SAF_SymmDecryptFinal(h_, keyHandle_, out, outLen);
        if (rv != SAR_Ok || *outLen > kOutputRoom) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, S_SAF_SymmDecryptFinal failed, rv = 0x%08X\n", rv);
            return SAR_EnvelopedDataDecodeErr;
        }
        return SAR_Ok;
    }

private:
    SafAppHandle *h_;
    EngineSymmCtxPtr engine_;
    SafSymmKeyObj *keyObj_ = nullptr;
    SafKeyHandle *keyHandle_ = nullptr;
};

// comma only changes the log text. A short write counts as a failure and is not retried.
uint32_t writeAll(platform::ReplacingOutputFile &out, const uint8_t *data, uint32_t n, const char *comma) {
    const size_t put = out.write(data, n);
    if (put != n) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, fwrite failed, outDataLen = %d%s writeLen = %d\n",
                     static_cast<int>(n), comma, static_cast<int>(put));
        return SAR_FileErr;
    }
    return SAR_Ok;
}

// The content's `contentLen` bytes through the cipher, each piece's output
// written before the next is read.
uint32_t decryptStream(ContentCipher &cipher, ContentSource &source, uint64_t contentLen,
                       platform::ReplacingOutputFile &out) {
    // One allocation of 16512 bytes serves both areas: the first 8192 for ciphertext, the
    // remaining 8320 for output.
    base::WipedBuffer buf;  // the piece read and its plaintext
    if (!buf.allocate(kPieceLen + kOutputRoom)) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, malloc failed, len = %d\n", static_cast<int>(kPieceLen + kOutputRoom));
        return SAR_MemoryErr;
    }
    uint8_t *piece = buf.data();
    uint8_t *output = buf.data() + kPieceLen;
    // For a contentLen of 20000 the pieces are 8192, 8192 and 3616 bytes. Bytes after contentLen
    // are never fed to the cipher, and a length of 0 goes straight to final.
    for (uint64_t remaining = contentLen; remaining > 0;) {
        const uint32_t n = remaining < kPieceLen ? static_cast<uint32_t>(remaining) : kPieceLen;
        const size_t got = source.read(piece, n);
        // The length comes from the header, so a file cut off before that many bytes ends here.
        if (got != n) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, fread failed, readLen = %d inDataLen = %d\n",
                         static_cast<int>(n), static_cast<int>(got));
            return SAR_FileErr;
        }
        remaining -= n;
        uint32_t outLen = 0;
        if (uint32_t rv = cipher.update(piece, n, output, &outLen)) return rv;
        if (uint32_t rv = writeAll(out, output, outLen, ",")) return rv;
    }
    uint32_t outLen = 0;
    if (uint32_t rv = cipher.final(output, &outLen)) return rv;
    return writeAll(out, output, outLen, "");
}

// The window that holds the start of the file: not secret (ciphertext).
struct WindowDeleter {
    void operator()(uint8_t *p) const { delete[] p; }
};

}  // namespace

// The legacy key takes precedence over softwareFlag, and a flag other than 1 selects the device.
// Most header and key failures return SAR_EnvelopedDataDecodeErr, with the underlying code only in
// the log.
uint32_t S_SAF_Ext_Decode_Envelope(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                   uint32_t keyUsage, uint32_t softwareFlag, const uint8_t *inPath,
                                   uint32_t inPathLen, const uint8_t *outPath, uint32_t outPathLen) {
    std::string inName;
    uint32_t rv = files::envelopedFilePath(kRoutine, "inDataFilePathLen", inPath, inPathLen, &inName);
    // A bad path length keeps its own code; other path failures share SAR_FileErr with a failed
    // open below.
    if (rv == SAR_IndataLenErr) return rv;
    platform::InputFile in;
    if (rv != SAR_Ok || !in.open(inName)) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, fopen inDataFile error!\n");
        return SAR_FileErr;
    }
    const uint64_t fileLen = in.size();
    // Both size limits are tested before the output is opened, so an input refused for its size
    // leaves the output path untouched.
    if (fileLen > kMaxInputLen) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, inDataFileLen too long, inDataFileLen = %" PRIu64
                     " max length = 0xFFFFFFF0\n",
                     fileLen);
        return SAR_FileErr;
    }
    if (fileLen == 0) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, inDataFileLen must > 0, inDataFileLen = %u\n", 0u);
        return SAR_FileErr;
    }

    std::string outName;
    rv = files::envelopedFilePath(kRoutine, "outDataFilePathLen", outPath, outPathLen, &outName);
    if (rv == SAR_IndataLenErr) return rv;
    platform::ReplacingOutputFile out;
    if (rv != SAR_Ok || !out.open(outName)) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, fopen outDataFilePath error! [%s]\n", outName.c_str());
        return SAR_FileErr;
    }

    std::unique_ptr<uint8_t[], WindowDeleter> window(new (std::nothrow) uint8_t[files::kHeaderWindowLen]);
    if (!window) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, malloc failed, len = %d\n", static_cast<int>(files::kHeaderWindowLen));
        return SAR_MemoryErr;
    }
    // A file shorter than the window is read whole, and ContentSource then never needs the file
    // for a well-formed envelope.
    const size_t wanted = fileLen < files::kHeaderWindowLen ? static_cast<size_t>(fileLen) : files::kHeaderWindowLen;
    // This read leaves the file just behind the window, the position ContentSource relies on.
    const size_t windowLen = in.read(window.get(), wanted);
    if (windowLen != wanted) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, fread failed, readLen = %d inDataLen = %d\n",
                     static_cast<int>(wanted), static_cast<int>(windowLen));
        return SAR_FileErr;
    }

    uint32_t engineType = 0;
    uint8_t iv[files::kHeaderMaxIvLen] = {};
    uint32_t ivLen = 0;
    int32_t hrv = files::Do_ReadContentEncryptionAlgorithm(window.get(), windowLen, &engineType, iv, sizeof iv, &ivLen);
    if (hrv != files::kHeaderOk) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, Do_ReadContentEncryptionAlgorithm failed, rv = 0x%08X\n",
                     static_cast<uint32_t>(hrv));
        return SAR_EnvelopedDataDecodeErr;
    }
    uint32_t symmAlg = 0;
    // The header reader reports the engine's own type number, while both start methods take the
    // SAF identifier. Other types stop here, which startEngine depends on.
    if (engineType == engine::kSymmTripleDes) {
        symmAlg = kTripleDesCbc;
    } else if (engineType == engine::kSymmSm4) {
        symmAlg = kSm4Ecb;
    } else {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, symmAlgType not support, symmAlgType = %d\n",
                     static_cast<int>(engineType));
        return SAR_EnvelopedDataDecodeErr;
    }
    uint8_t encryptedKey[files::kHeaderMaxEncryptedKeyLen];
    uint32_t encryptedKeyLen = 0;
    hrv = files::Do_ReadEncryptedKey(window.get(), windowLen, encryptedKey, sizeof encryptedKey, &encryptedKeyLen);
    if (hrv != files::kHeaderOk) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, Do_ReadEncryptedKey failed, rv = 0x%08X\n",
                     static_cast<uint32_t>(hrv));
        return SAR_EnvelopedDataDecodeErr;
    }
    uint64_t contentOffset = 0, contentLen = 0;
    hrv = files::Do_ReadEncryptedContentStartOffset(window.get(), windowLen, &contentOffset, &contentLen);
    if (hrv != files::kHeaderOk) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, Do_ReadEncryptedContentStartOffset failed, rv = 0x%08X\n",
                     static_cast<uint32_t>(hrv));
        return SAR_EnvelopedDataDecodeErr;
    }

    // Every path decrypts with the cipher the header names (the legacy
    // key's envelopes, for RSA 1024 recipients, are triple DES).
    ContentCipher cipher(h);
    // h is tested first because useLegacyKey takes it by reference; with a null h the choice falls
    // to softwareFlag.
    if (h && useLegacyKey(*h, containerName, nameLen)) {
        base::SecretBytes key;
        // Errors from this unwrap are returned unchanged, unlike those of the software route
        // below.
        if ((rv = files::unwrapKeyWithLegacyKey(containerName, nameLen, encryptedKey, encryptedKeyLen, &key))) return rv;
        if ((rv = cipher.startEngine(symmAlg, key, iv, ivLen))) return rv;
    } else if (softwareFlag == 1) {
        base::SecretBytes key;
        // The unwrapped key's length is not checked here; startEngine rejects one that does not
        // fit the cipher, 16 bytes for SM4 or 24 for triple DES.
        rv = S_SAF_AsymmDecrypt(h, containerName, nameLen, keyUsage, encryptedKey, encryptedKeyLen, &key);
        if (rv != SAR_Ok) {
            TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, S_SAF_AsymmDecrypt failed, rv = 0x%08X\n", rv);
            return SAR_EnvelopedDataDecodeErr;
        }
        if ((rv = cipher.startEngine(symmAlg, key, iv, ivLen))) return rv;
    } else if ((rv = cipher.startDevice(containerName, nameLen, symmAlg, iv, ivLen, encryptedKey, encryptedKeyLen))) {
        return rv;
    }

    ContentSource source(window.get(), windowLen, static_cast<size_t>(contentOffset), in);
    if ((rv = decryptStream(cipher, source, contentLen, out)) != SAR_Ok) return rv;
    // The input closes before the output takes its name, which may be the
    // input's own: Windows does not replace a file that is still open.
    in.close();
    // Must follow the whole stream, final block included, since this is where the output becomes
    // visible under outName.
    if (!out.commit()) {
        TEVO_LOG_ERR("S_SAF_Ext_Decode_Envelope, fclose [%s] error!\n", outName.c_str());
        return SAR_FileErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
