/*
 * Builds enveloped key pairs in a binary DER form and in a text form of separated fields. Both
 * follow the same path: the private key is encrypted in ECB mode under a symmetric key, and that
 * key is encrypted to `wrapTo`. For an SM2 pair the text form first packs the key into its own DER
 * container. Nothing checks that the parts agree, so callers can alter options or fields to get
 * envelopes an importer must refuse.
 */
#include "ca_envelopes.h"

#include <stdexcept>

#include "engine/asn1/der.h"

namespace key_pairs_test {

using tevo::engine::der::Writer;
using tevo::pki::Key;
using tevo::pki::KeyType;

namespace {

constexpr uint8_t kTagPrintableString = 0x13;

}  // namespace

Bytes tvgmEnvelope(const Key &pair, const Key &wrapTo, const TvgmOptions &o) {
    const tevo::pki::Sm2RawKey raw = pair.sm2Raw();
    const Bytes d = o.plainPrivateKey.empty() ? Bytes(raw.d.begin(), raw.d.end()) : o.plainPrivateKey;
    const Bytes wrapped = publicEncrypt(wrapTo, o.symKey);  // DER SM2Cipher
    const Bytes encrypted = ecbEncrypt("SM4-ECB", o.symKey, d);
    const Bytes point = pair.sm2PublicPoint();
    Writer w;
    w.nest(tevo::engine::der::kTagSequence, [&](Writer &env) {
        env.nest(tevo::engine::der::kTagSequence, [&](Writer &alg) {
            // The OID is only a label: the encryption above is SM4-ECB whatever it says, so a
            // caller can announce another algorithm.
            if (!alg.addOid(o.symAlgOid)) throw std::runtime_error("bad OID");
            alg.addNull();
        });
        // Already a complete DER element, so it goes in without a second header.
        env.addRaw(wrapped.data(), wrapped.size());
        env.addBitString(point.data(), point.size());
        // A BIT STRING's content starts with an unused-bits octet: a 32-byte d is padded to 48
        // bytes, giving the header 03 31 00 (0x31 = 49).
        env.addBitString(encrypted.data(), encrypted.size());
    });
    return w.bytes();
}

Bytes sm2CaData(const Key &pair) {
    const tevo::pki::Sm2RawKey raw = pair.sm2Raw();
    Writer w;
    w.nest(tevo::engine::der::kTagSequence, [&](Writer &all) {
        all.nest(tevo::engine::der::kTagSequence, [&](Writer &extra) {
            for (int i = 0; i < 6; ++i) extra.add(kTagPrintableString, nullptr, 0);
            extra.addUnsignedInteger(uint64_t{0});
            extra.addUnsignedInteger(uint64_t{0});
        });
        // Written as strings, not INTEGERs, the values keep their leading zeros and gain no sign
        // octet.
        all.add(kTagPrintableString, raw.x.data(), raw.x.size());
        all.add(kTagPrintableString, raw.y.data(), raw.y.size());
        all.add(kTagPrintableString, raw.d.data(), raw.d.size());
    });
    return w.bytes();
}

std::string DaFields::join(char sep) const {
    std::string s;
    for (const std::string *f : {&keyType, &symmAlg, &wrappedKey, &encryptedPrivateKey, &publicKey}) {
        // Empty fields after the first keep their separators: "SM2" followed by an empty `symmAlg`
        // gives "SM2,,".
        if (!s.empty()) s += sep;
        s += *f;
    }
    return s;
}

DaFields daFields(const Key &pair, const Key &wrapTo, const char *cipher, const std::string &symmAlg) {
    // Three 8-byte DES keys for DES-EDE3, otherwise the 16 bytes of an SM4 key.
    const Bytes symKey = randomKeyBytes(std::string(cipher) == "DES-EDE3-ECB" ? 24 : 16);
    const bool sm2 = pair.type() == KeyType::Sm2;
    const Bytes privateKey = sm2 ? sm2CaData(pair) : pair.rsaPrivateDer();
    DaFields f;
    f.keyType = sm2 ? "SM2" : "RSA";
    f.symmAlg = symmAlg;
    f.wrappedKey = base64(publicEncrypt(wrapTo, symKey));
    f.encryptedPrivateKey = base64(ecbEncrypt(cipher, symKey, privateKey));
    f.publicKey = base64(sm2 ? pair.sm2PublicPoint() : pair.rsaPublicDer());
    return f;
}

}  // namespace key_pairs_test
