// ts: the RFC 3161 timestamp token that `pkcs7 sign --tsa` put into a signed
// message, taken out with the signature it stamps, so that the openssl
// command line can check it (`openssl ts -verify -in TOKEN -token_in -data
// SIGNATURE -CAfile ...`).  The library only builds such messages; reading
// the token back is OpenSSL's job here.
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <cstdio>
#include <memory>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "library_limits.h"
#include "message_io.h"
#include "session.h"

namespace saftool {
namespace {

struct Pkcs7Free {
    void operator()(PKCS7 *p) const { PKCS7_free(p); }
};

// The message with the PKCS#7 content types, whichever dialect it came in.
Bytes inPkcs7Dialect(const Bytes &msg) {
    Bytes out(msg.size() + 6);
    SGD_UINT32 len = static_cast<SGD_UINT32>(out.size());
    check(SAF_Ext_ReplaceSM2Pkcs7SignedOID(0, const_cast<uint8_t *>(msg.data()), static_cast<SGD_UINT32>(msg.size()),
                                           out.data(), &len),
          "SAF_Ext_ReplaceSM2Pkcs7SignedOID");
    out.resize(len);
    return out;
}

int runExtract(const Options &o) {
    const Bytes msg = inPkcs7Dialect(readDerOrPem(o.get("in"), kMaxCallLen, "the signed message"));
    const unsigned char *p = msg.data();
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(msg.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) throw std::runtime_error("not a signed message");
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(p7.get());
    PKCS7_SIGNER_INFO *si = signers ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
    if (!si) throw std::runtime_error("the message has no signer");
    ASN1_TYPE *attr = PKCS7_get_attribute(si, NID_id_smime_aa_timeStampToken);
    if (!attr || attr->type != V_ASN1_SEQUENCE)
        throw std::runtime_error("the first signer carries no timestamp token (sign with --tsa URL)");
    const ASN1_STRING *token = attr->value.sequence;
    writeOutput(o.get("out"), Bytes(token->data, token->data + token->length), Format::Binary);
    if (auto sigOut = o.get("signature-out")) {
        const ASN1_OCTET_STRING *sig = si->enc_digest;
        writeOutput(sigOut, Bytes(sig->data, sig->data + sig->length), Format::Binary);
    }
    return 0;
}

const std::vector<Action> &actions() {
    static const std::vector<Action> all = {
        {"extract", {"in", "out", "signature-out"}, runExtract},
    };
    return all;
}

int runTs(const Options &o) { return runAction("ts", actions(), o); }

}  // namespace

const std::vector<Command> &tsCommands() {
    static const std::vector<Command> cmds = {
        {"ts",
         "RFC 3161 timestamp tokens of signed messages",
         "saftool ts extract [--in FILE] [--out FILE] [--signature-out FILE]\n"
         "  extract           the timestamp token of the first signer of the signed\n"
         "                    message --in (PKCS#7 or GM, DER or PEM; default: standard\n"
         "                    input), as `saftool pkcs7 sign --tsa URL` made it: --out\n"
         "                    the token (DER ContentInfo; default: standard output),\n"
         "                    --signature-out the signature it stamps.  Check it with\n"
         "                    openssl ts -verify -in TOKEN -token_in -data SIGNATURE\n"
         "                    -CAfile <the authority's root>",
         {"in", "out", "signature-out"},
         {},
         runTs,
         1},
    };
    return cmds;
}

}  // namespace saftool
