// Writing the GM SM2 CMS envelope.
#include <cstring>
#include <new>

#include "base/engine_log.h"
#include "engine/cms/cms_envelope.h"

namespace {

// Both SM4 identifiers give the same OID, so the written envelope does not tell 0x401 from 0x402.
// Null makes the caller refuse the record.
const char *symmOidOf(uint32_t safAlg) {
    switch (safAlg) {
    case 0x401:
    case 0x402: return "1.2.156.10197.1.104";
    case 0x102: return "1.2.156.10197.1.102";
    case 0x2002: return "1.2.840.113549.3.7";
    default: return nullptr;
    }
}

}  // namespace

// Encodes the whole envelope in memory before looking at `out`, since the length is known only
// then; the size query and the real write thus go through the same encoding. Only recipients[0] is
// written, and recipientCount is not consulted.
EngineResult TEVO_Openssl_CMS_Envelop_Create(const tevo::engine::cms::EnvelopeRecord &rec, uint8_t *out,
                                             uint32_t *outLen) {
    namespace der = tevo::engine::der;
    using tevo::engine::kErrArgument;
    if (!outLen || rec.recipients.empty()) return kErrArgument;
    const auto &r = rec.recipients[0];
    const char *symmOid = symmOidOf(rec.symmAlg);
    // The lengths are separate fields beside fixed arrays, and the writer is given exactly these
    // counts, so each must fit its array or the encoding would read past it.
    if (!symmOid || r.keyIdLen > r.keyId.size() || r.encryptedKeyLen > r.encryptedKey.size() ||
        rec.ivLen > rec.iv.size()) {
        TEVO_ELOG_MSG("TEVO_Openssl_CMS_Envelop_Create, unsupported record, symm alg 0x%08X\n", rec.symmAlg);
        return kErrArgument;
    }
    try {
        der::Writer w;
        // Each lambda writes the content of one element, so the order of the calls is the order of
        // the fields in the output. The parser reads them in this same strict order, and a change
        // here needs its counterpart there.
        w.nest(der::kTagSequence, [&](der::Writer &top) {
            top.addOid("1.2.156.10197.6.1.4.2.3");
            // This [0] wraps another element and is therefore constructed; the [0] of the key
            // identifier and of the content hold raw octets and pass false.
            top.nest(der::contextTag(0, true), [&](der::Writer &x) {
                x.nest(der::kTagSequence, [&](der::Writer &body) {
                    body.addUnsignedInteger(2);
                    body.nest(der::kTagSet, [&](der::Writer &set) {
                        set.nest(der::kTagSequence, [&](der::Writer &ri) {
                            ri.addUnsignedInteger(2);
                            ri.add(der::contextTag(0, false), r.keyId.data(), r.keyIdLen);
                            ri.nest(der::kTagSequence, [&](der::Writer &alg) {
                                alg.addOid("1.2.156.10197.1.301.3");
                                alg.addNull();
                            });
                            ri.addOctetString(r.encryptedKey.data(), r.encryptedKeyLen);
                        });
                    });
                    body.nest(der::kTagSequence, [&](der::Writer &data) {
                        data.addOid("1.2.156.10197.6.1.4.2.1");
                        data.nest(der::kTagSequence, [&](der::Writer &iv) {
                            iv.addOid(symmOid);
                            iv.addOctetString(rec.iv.data(), rec.ivLen);
                        });
                        data.add(der::contextTag(0, false), rec.content.data(), rec.content.size());
                    });
                });
            });
        });
        const std::vector<uint8_t> &bytes = w.bytes();
        // *outLen has 32 bits, while the content vector may be larger; without this test the cast
        // below would cut the length.
        if (bytes.size() > UINT32_MAX) return kErrArgument;
        const uint32_t need = static_cast<uint32_t>(bytes.size());
        if (!out) {
            *outLen = need;
            return 0;
        }
        // *outLen is the capacity on entry and the needed size on return. With 100 given and 250
        // needed it becomes 250, nothing is written to `out`, and the caller can retry with a
        // larger buffer.
        if (*outLen < need) {
            *outLen = need;
            return tevo::engine::kErrBufferTooSmall;
        }
        std::memcpy(out, bytes.data(), need);
        *outLen = need;
        return 0;
    } catch (const std::bad_alloc &) {
        // An allocation failure while encoding ends here as a result code, with *outLen as the
        // caller left it.
        return tevo::engine::kErrMemory;
    }
}
