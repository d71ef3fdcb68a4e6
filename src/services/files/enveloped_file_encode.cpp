// S_SAF_Ext_EncodeEnvelopedFile and S_SAF_Ext_Modify_Envelope: an envelope
// built once over 16 zero bytes gives the header, the key and the IV; its
// lengths are rewritten for the file's encrypted length, and the file is
// encrypted behind it piece by piece.
#include <openssl/crypto.h>

#include <cinttypes>
#include <new>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "engine/asn1/der.h"
#include "engine/symm/symm.h"
#include "platform/files.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/files/enveloped_file.h"
#include "services/messages/envelope_builder.h"

namespace tevo::services {

namespace {

namespace der = engine::der;

constexpr char kEncodeRoutine[] = "SAF_Ext_EncodeEnvelopedFile";
constexpr char kModifyRoutine[] = "S_SAF_Ext_Modify_Envelope";
constexpr uint32_t kPieceLen = 8192;
constexpr uint32_t kOutputRoom = 8320;  // a piece and more than a block
static_assert(kOutputRoom >= kPieceLen + engine::kSymmMaxBlockLen);
constexpr uint32_t kEnvelopeDataLen = 16;  // the zero bytes the envelope is built over
// An RSAPublicKey in DER is at least this long; an SM2 point is 65 bytes.
constexpr size_t kRsaPublicKeyMinLen = 70;
// The input may hold at most 2^32 - kHeaderReserve - envelope length bytes,
// so that the padded content and the header stay within 32 bits (the
// format's limit: every length, and the file, below 4 GiB).
constexpr uint64_t kHeaderReserve = 8208;
constexpr uint64_t kFormatLimit = uint64_t{1} << 32;
constexpr int kInternalFailure = -1;

// The elements of the envelope the rewrite copies or replaces.
struct EnvelopeParts {
    der::Tlv top, outerType, envContext, envSequence, version, recipients, dataSequence, contentType, algorithm,
        dataContext;
};

// Splits the envelope; null, or the failed step's message (before its
// " rv = 0x%08X").  The envelope must hold exactly these elements: the
// rewrite keeps no others.
const char *splitEnvelope(const uint8_t *env, size_t len, EnvelopeParts *p) {
    der::Cursor c(env, len);
    if (!c.expect(der::kTagSequence, &p->top)) return "TopSequence tag not found";
    der::Cursor top(p->top);
    if (!top.expect(der::kTagOid, &p->outerType)) return "skip Env OID TLV failed";
    if (!top.expect(der::contextTag(0, true), &p->envContext)) return "EnvContext tag not found";
    der::Cursor context(p->envContext);
    if (!context.expect(der::kTagSequence, &p->envSequence)) return "EnvSequence tag not found";
    der::Cursor enveloped(p->envSequence);
    if (!enveloped.expect(der::kTagInteger, &p->version)) return "skip Integer failed,";
    if (!enveloped.expect(der::kTagSet, &p->recipients)) return "skip SET failed,";
    if (!enveloped.expect(der::kTagSequence, &p->dataSequence)) return "DataSequence tag not found";
    der::Cursor data(p->dataSequence);
    if (!data.expect(der::kTagOid, &p->contentType)) return "skip data OID TLV failed,";
    if (!data.expect(der::kTagSequence, &p->algorithm)) return "skip IV OID TLV failed,";
    if (!data.expect(der::contextTag(0, false), &p->dataContext)) return "DataContext tag not found,";
    if (!c.atEnd() || !top.atEnd() || !context.atEnd() || !enveloped.atEnd() || !data.atEnd())
        return "unexpected element in the envelope,";
    return nullptr;
}

// Tag and minimal definite length of an element (content not written).
void putHeader(std::vector<uint8_t> *out, uint8_t tag, uint64_t len) {
    out->push_back(tag);
    const size_t octets = der::lengthOctets(static_cast<size_t>(len));
    if (octets == 1) {
        out->push_back(static_cast<uint8_t>(len));
        return;
    }
    out->push_back(static_cast<uint8_t>(0x80 | (octets - 1)));
    for (size_t i = octets - 1; i > 0; --i) out->push_back(static_cast<uint8_t>(len >> (8 * (i - 1))));
}

void putWhole(std::vector<uint8_t> *out, const der::Tlv &t) { out->insert(out->end(), t.whole, t.whole + t.wholeLength); }

// The new header for `contentLen` bytes of encrypted content: every
// enclosing length recomputed from the elements copied.  False when the
// file would reach 4 GiB.
bool buildHeader(const EnvelopeParts &p, uint64_t contentLen, std::vector<uint8_t> *out) {
    const uint64_t dataSequence =
        p.contentType.wholeLength + p.algorithm.wholeLength + der::elementLength(static_cast<size_t>(contentLen));
    const uint64_t envSequence =
        p.version.wholeLength + p.recipients.wholeLength + der::elementLength(static_cast<size_t>(dataSequence));
    const uint64_t envContext = der::elementLength(static_cast<size_t>(envSequence));
    const uint64_t top = p.outerType.wholeLength + der::elementLength(static_cast<size_t>(envContext));
    if (der::elementLength(static_cast<size_t>(top)) >= kFormatLimit) return false;
    out->clear();
    putHeader(out, der::kTagSequence, top);
    putWhole(out, p.outerType);
    putHeader(out, der::contextTag(0, true), envContext);
    putHeader(out, der::kTagSequence, envSequence);
    putWhole(out, p.version);
    putWhole(out, p.recipients);
    putHeader(out, der::kTagSequence, dataSequence);
    putWhole(out, p.contentType);
    putWhole(out, p.algorithm);
    putHeader(out, der::contextTag(0, false), contentLen);
    return true;
}

// The engine cipher an envelope's header names.
struct FileCipher {
    uint32_t type;
    uint32_t mode;
    uint32_t keyLen;
    uint32_t blockLen;
    uint32_t ivLen;  // the IV bytes the cipher reads
};

bool fileCipherOf(uint32_t engineType, FileCipher *c) {
    switch (engineType) {
        case engine::kSymmSm4: *c = {engine::kSymmSm4, engine::kSymmModeSm4Ecb, 16, 16, 0}; return true;
        case engine::kSymmTripleDes: *c = {engine::kSymmTripleDes, engine::kSymmModeCbc, 24, 8, 8}; return true;
        default: return false;
    }
}

uint32_t writeAll(platform::ReplacingOutputFile &out, const uint8_t *data, uint32_t n) {
    const size_t put = out.write(data, n);
    if (put != n) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, fwrite failed, outDataLen = %d writeLen = %d\n",
                     static_cast<int>(n), static_cast<int>(put));
        return SAR_FileErr;
    }
    return SAR_Ok;
}

// Every piece of the input through the engine, each output written as it
// comes, then the final block.
uint32_t encryptStream(EngineSymmCtx *ctx, platform::InputFile &in, platform::ReplacingOutputFile &out) {
    base::WipedBuffer buf;  // the piece read (plaintext) and the engine's output
    if (!buf.allocate(kPieceLen + kOutputRoom)) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, malloc failed, len = %u\n", kPieceLen + kOutputRoom);
        return SAR_MemoryErr;
    }
    uint8_t *piece = buf.data();
    uint8_t *output = buf.data() + kPieceLen;
    for (uint64_t remaining = in.size(); remaining > 0;) {
        const uint32_t n = remaining < kPieceLen ? static_cast<uint32_t>(remaining) : kPieceLen;
        const size_t got = in.read(piece, n);
        if (got != n) {
            TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, fread failed, readLen = %d inDataLen = %d\n",
                         static_cast<int>(n), static_cast<int>(got));
            return SAR_FileErr;
        }
        remaining -= n;
        uint32_t outLen = 0;
        const EngineResult e = TEVO_Openssl_EncryptUpdate(ctx, piece, n, output, &outLen);
        if (e != engine::kOk || outLen > kOutputRoom) {
            TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, TEVO_Openssl_EncryptUpdate rv = %d\n", e);
            return SAR_SymmEncryptErr;
        }
        if (uint32_t rv = writeAll(out, output, outLen)) return rv;
    }
    uint32_t outLen = 0;
    const EngineResult e = TEVO_Openssl_EncryptFinal(ctx, output, &outLen);
    if (e != engine::kOk || outLen > kOutputRoom) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, TEVO_Openssl_EncryptFinal rv = %d\n", e);
        return SAR_SymmEncryptErr;
    }
    return writeAll(out, output, outLen);
}

}  // namespace

uint32_t S_SAF_Ext_EncodeEnvelopedFile(SafAppHandle *h, const uint8_t *inPath, uint32_t inPathLen,
                                       const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                       const uint8_t *outPath, uint32_t outPathLen) {
    std::string publicKey;
    if (uint32_t rv = S_SAF_GetCertificateInfo(h, cert, certLen, 8, &publicKey)) {
        TEVO_LOG_ERR("%s, S_SAF_GetCertificateInfo rv = 0x%08X\n", kEncodeRoutine, rv);
        return rv;
    }
    // The envelope is built in software (flag 1): no device is used.
    static const uint8_t kZeros[kEnvelopeDataLen] = {};
    messages::BuiltEnvelope env;
    if (publicKey.size() >= kRsaPublicKeyMinLen) {
        if (uint32_t rv = messages::S_SAF_Pkcs7_EncodeEnvelopedData(h, kZeros, kEnvelopeDataLen, cert, certLen,
                                                                     symmAlg, 1, &env)) {
            TEVO_LOG_ERR("%s, S_SAF_Pkcs7_EncodeEnvelopedData rv = 0x%08X\n", kEncodeRoutine, rv);
            return rv;
        }
    } else if (uint32_t rv = messages::S_SAF_SM2_EncodeEnvelopedData(h, kZeros, kEnvelopeDataLen, cert, certLen,
                                                                      symmAlg, 1, &env)) {
        TEVO_LOG_ERR("%s, S_SAF_SM2_EncodeEnvelopedData rv = 0x%08X\n", kEncodeRoutine, rv);
        return rv;
    }
    const uint32_t rv = S_SAF_Ext_Modify_Envelope(
        env.der.data(), static_cast<uint32_t>(env.der.size()), symmAlg, env.iv.data(),
        static_cast<uint32_t>(env.iv.size()), env.key.data(), static_cast<uint32_t>(env.key.size()), inPath,
        inPathLen, outPath, outPathLen);
    if (rv != SAR_Ok) TEVO_LOG_ERR("%s, S_SAF_Ext_Modify_Envelope rv = 0x%08X\n", kEncodeRoutine, rv);
    return rv;
}

uint32_t S_SAF_Ext_Modify_Envelope(const uint8_t *envelope, uint32_t envelopeLen, uint32_t symmAlg, const uint8_t *iv,
                                   uint32_t ivLen, const uint8_t *key, uint32_t keyLen, const uint8_t *inPath,
                                   uint32_t inPathLen, const uint8_t *outPath, uint32_t outPathLen) {
    if (symmAlg != messages::kSymmSm4Ecb && symmAlg != messages::kSymmTripleDesCbc) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, only support SM4 ECB and 3DES CBC, uiSymmAlgorithm = %d\n",
                     static_cast<int>(symmAlg));
        return SAR_IndataErr;
    }
    std::string inName;
    uint32_t rv = files::envelopedFilePath(kModifyRoutine, "inDataFilePathLen", inPath, inPathLen, &inName);
    if (rv == SAR_IndataLenErr) return rv;
    platform::InputFile in;
    if (rv != SAR_Ok || !in.open(inName)) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, fopen inDataFile error!\n");
        return SAR_FileErr;
    }
    const uint64_t fileLen = in.size();
    const uint64_t maxLen = envelopeLen < kFormatLimit - kHeaderReserve ? kFormatLimit - kHeaderReserve - envelopeLen : 0;
    if (fileLen > maxLen) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, inDataFileLen too long, inDataFileLen = %" PRIu64
                     " max length = %" PRIu64 " p7DataLen = %u\n",
                     fileLen, maxLen, envelopeLen);
        return SAR_FileErr;
    }
    if (fileLen == 0) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, inDataFileLen must > 0, inDataFileLen = %u\n", 0u);
        return SAR_FileErr;
    }

    std::string outName;
    rv = files::envelopedFilePath(kModifyRoutine, "outDataFilePathLen", outPath, outPathLen, &outName);
    if (rv == SAR_IndataLenErr) return rv;
    platform::ReplacingOutputFile out;
    if (rv != SAR_Ok || !out.open(outName)) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, fopen outDataFilePath error! [%s]\n", outName.c_str());
        return SAR_FileErr;
    }

    EnvelopeParts parts;
    if (const char *failed = splitEnvelope(envelope, envelopeLen, &parts)) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, %s rv = 0x%08X\n", failed, static_cast<uint32_t>(kInternalFailure));
        return SAR_EnvelopedDataEncodeErr;
    }
    // The file is encrypted with the cipher the header names, which is what
    // a reader of the file decrypts with: for a 1024-bit RSA recipient the
    // builder writes triple DES even when SM4 was asked.  Key and IV must be
    // the ones the envelope was built with.
    uint32_t engineType = 0;
    uint8_t headerIv[files::kHeaderMaxIvLen];
    uint32_t headerIvLen = 0;
    FileCipher cipher{};
    if (files::Do_ReadContentEncryptionAlgorithm(envelope, envelopeLen, &engineType, headerIv, sizeof headerIv,
                                                 &headerIvLen) != files::kHeaderOk ||
        !fileCipherOf(engineType, &cipher) || keyLen != cipher.keyLen || ivLen != headerIvLen ||
        ivLen < cipher.ivLen || (ivLen && CRYPTO_memcmp(iv, headerIv, ivLen) != 0)) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, content algorithm, key or IV does not match the envelope, "
                     "symmAlgType = %d keyLen = %u ivLen = %u\n",
                     static_cast<int>(engineType), keyLen, ivLen);
        return SAR_EnvelopedDataEncodeErr;
    }

    const uint64_t contentLen = fileLen - fileLen % cipher.blockLen + cipher.blockLen;
    std::vector<uint8_t> header;
    try {
        header.reserve(static_cast<size_t>(envelopeLen) + 32);
        if (!buildHeader(parts, contentLen, &header)) {
            TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, inDataFileLen too long, inDataFileLen = %" PRIu64 "\n",
                         fileLen);
            return SAR_FileErr;
        }
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, malloc failed, len = %u\n", envelopeLen + 8192u);
        return SAR_MemoryErr;
    }
    const size_t put = out.write(header.data(), header.size());
    if (put != header.size()) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, fwrite pkcs7 data failed, tempDataLen = %d\n",
                     static_cast<int>(header.size()));
        return SAR_FileErr;
    }

    EngineSymmCtxPtr ctx;
    const EngineResult e = TEVO_Openssl_SymmAcquireContext(&ctx, cipher.type, engine::kSymmEncrypt, key, keyLen,
                                                           cipher.ivLen ? iv : nullptr, cipher.mode);
    if (e != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, TEVO_Openssl_SymmAcquireContext rv = %d\n", e);
        return SAR_SymmEncryptErr;
    }
    if ((rv = encryptStream(ctx.get(), in, out)) != SAR_Ok) return rv;
    // The input closes before the output takes its name, which may be the
    // input's own: Windows does not replace a file that is still open.
    in.close();
    if (!out.commit()) {
        TEVO_LOG_ERR("S_SAF_Ext_Modify_Envelope, fclose [%s] error!\n", outName.c_str());
        return SAR_FileErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
