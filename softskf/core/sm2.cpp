/*
 * Implements SM2 key generation, signing, encryption and key agreement on OpenSSL, passing numbers
 * in and out as 32-byte big-endian arrays. Operations on a private scalar first call sm2PublicOf,
 * which both checks its range and yields the point that makeKey needs. OpenSSL exchanges
 * signatures and ciphertexts as DER, so the code converts at that border: signatures through
 * ECDSA_SIG, ciphertexts through the small DER writer and Cursor here. Key agreement is computed
 * directly with point arithmetic, using sm2Z to bind each party's identity and public key.
 */
#include "core/sm2.h"

#include "core/ossl.h"

#include <openssl/obj_mac.h>

#include <cstring>

namespace softskf {

namespace {

BnPtr bnFrom(const uint8_t *p, size_t n) { return BnPtr(BN_bin2bn(p, static_cast<int>(n), nullptr)); }

// BN_bn2binpad fails rather than truncating when the number needs more than 32 bytes.
bool bnTo(const BIGNUM *bn, U256 &out) { return BN_bn2binpad(bn, out.data(), 32) == 32; }

EcGroupPtr sm2Group() { return EcGroupPtr(EC_GROUP_new_by_curve_name(NID_sm2)); }

Bytes pointOctets(const Sm2Public &pub) {
    Bytes o(65);
    // 0x04 marks an uncompressed point, followed by x and then y: 1 + 32 + 32 = 65 bytes.
    o[0] = 0x04;
    std::memcpy(o.data() + 1, pub.x.data(), 32);
    std::memcpy(o.data() + 33, pub.y.data(), 32);
    return o;
}

// A null d builds a public key; otherwise the pair is imported. pub must already belong to d, as
// it does when it comes from sm2PublicOf.
PkeyPtr makeKey(const Secret *d, const Sm2Public &pub) {
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld) return nullptr;
    Bytes octets = pointOctets(pub);
    // Declared out here because the builder keeps a pointer to the number until the parameters are
    // built; inside the if below it would be freed too early.
    BnPtr priv;
    if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()))
        return nullptr;
    if (d) {
        priv = bnFrom(d->data(), d->size());
        if (!priv || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get())) return nullptr;
    }
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY *pk = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pk, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PkeyPtr(pk);
}

// Minimal DER for the SM2 structures.
void derLen(Bytes &out, size_t n) {
    // Lengths under 128 take one byte; longer ones take a count byte and then the length: 200
    // becomes 81 C8 and 300 becomes 82 01 2C.
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x10000) {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x84);
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

void derInt(Bytes &out, const U256 &v) {
    // Leading zeros are dropped because DER wants the shortest form, but the last byte stays, so
    // zero is written as 02 01 00.
    size_t i = 0;
    while (i < 31 && v[i] == 0) ++i;
    // DER integers are signed, so a value whose top bit is set gets a zero byte in front: 0x80
    // becomes 02 02 00 80.
    bool pad = (v[i] & 0x80) != 0;
    out.push_back(0x02);
    derLen(out, 32 - i + (pad ? 1 : 0));
    if (pad) out.push_back(0);
    out.insert(out.end(), v.begin() + static_cast<long>(i), v.end());
}

void derOctets(Bytes &out, const uint8_t *p, size_t n) {
    out.push_back(0x04);
    derLen(out, n);
    out.insert(out.end(), p, p + n);
}

// Reads DER elements one after another from p, with n bytes left. take hands out a pointer into
// the caller's buffer without copying, and moves on only when the whole element is present; on
// failure the position is unchanged.
struct Cursor {
    const uint8_t *p;
    size_t n;
    bool take(uint8_t tag, const uint8_t *&body, size_t &len) {
        if (n < 2 || p[0] != tag) return false;
        size_t l = p[1], hdr = 2;
        if (l & 0x80) {
            size_t k = l & 0x7F;
            // The low seven bits count the length bytes that follow. Zero would mean the
            // indefinite form, which DER forbids, and more than four is refused.
            if (k == 0 || k > 4 || n < 2 + k) return false;
            l = 0;
            // For 82 01 2C this gives 1 * 256 + 44 = 300, with a header of 4 bytes.
            for (size_t i = 0; i < k; ++i) l = (l << 8) | p[2 + i];
            hdr += k;
        }
        // hdr is at most n here, so the subtraction cannot wrap, and a length running past the
        // buffer is refused.
        if (l > n - hdr) return false;
        body = p + hdr;
        len = l;
        p += hdr + l;
        n -= hdr + l;
        return true;
    }
};

bool intTo(const uint8_t *b, size_t n, U256 &out) {
    // Drops the sign byte that derInt may have added, so a 33-byte integer starting with 00 still
    // fits.
    while (n > 0 && *b == 0) { ++b; --n; }
    if (n > 32) return false;
    out.fill(0);
    std::memcpy(out.data() + 32 - n, b, n);
    return true;
}

}  // namespace

// Takes the scalar from OpenSSL and works out the public point again through sm2PublicOf, so the
// pair obeys the same range rule as the signing and decryption code. A scalar that is refused
// leads to another try, while a library failure throws.
Sm2KeyPair sm2Generate() {
    for (;;) {
        PkeyPtr pk(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
        if (!pk) throw std::runtime_error("SM2 key generation");
        BIGNUM *d = nullptr;
        if (EVP_PKEY_get_bn_param(pk.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1)
            throw std::runtime_error("SM2 key generation");
        // The number was allocated for the caller; owning it here clears it on every way out of
        // this round.
        BnPtr dd(d);
        Sm2KeyPair kp;
        kp.d = Secret(32);
        if (BN_bn2binpad(dd.get(), kp.d.data(), 32) != 32) continue;
        auto pub = sm2PublicOf(kp.d);
        if (!pub) continue;
        kp.pub = *pub;
        return kp;
    }
}

std::optional<Sm2Public> sm2PublicOf(const Secret &d) {
    EcGroupPtr g = sm2Group();
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr k = bnFrom(d.data(), d.size());
    BnPtr x(BN_new()), y(BN_new());
    if (!g || !ctx || !k || !x || !y) return std::nullopt;
    const BIGNUM *order = EC_GROUP_get0_order(g.get());
    // 1 <= d <= n - 2
    BnPtr limit(BN_dup(order));
    // limit is n - 1, and reaching it is refused. Signing inverts 1 + d modulo n, which has no
    // inverse when d is n - 1.
    if (!limit || !BN_sub_word(limit.get(), 1) || BN_is_zero(k.get()) || BN_cmp(k.get(), limit.get()) >= 0)
        return std::nullopt;
    EcPointPtr pt(EC_POINT_new(g.get()));
    // The scalar passed third multiplies the generator, so this computes d times G.
    if (!pt || !EC_POINT_mul(g.get(), pt.get(), k.get(), nullptr, nullptr, ctx.get()) ||
        !EC_POINT_get_affine_coordinates(g.get(), pt.get(), x.get(), y.get(), ctx.get()))
        return std::nullopt;
    Sm2Public pub;
    if (!bnTo(x.get(), pub.x) || !bnTo(y.get(), pub.y)) return std::nullopt;
    return pub;
}

bool sm2IsOnCurve(const Sm2Public &pub) {
    EcGroupPtr g = sm2Group();
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr x = bnFrom(pub.x.data(), 32), y = bnFrom(pub.y.data(), 32);
    // Skips the allocation when the group could not be created; pt is then null and the result is
    // false.
    EcPointPtr pt(g ? EC_POINT_new(g.get()) : nullptr);
    return pt && ctx && x && y &&
           EC_POINT_set_affine_coordinates(g.get(), pt.get(), x.get(), y.get(), ctx.get()) == 1 &&
           EC_POINT_is_on_curve(g.get(), pt.get(), ctx.get()) == 1;
}

// Signs the digest as given: nothing here hashes the message or mixes in the value from sm2Z, so
// the caller does both beforehand.
bool sm2Sign(const Secret &d, const uint8_t *digest, size_t n, U256 &r, U256 &s) {
    auto pub = sm2PublicOf(d);
    if (!pub) return false;
    PkeyPtr key = makeKey(&d, *pub);
    if (!key) return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The largest signature is 72 bytes: two integers of 2 + 33 bytes inside a 2-byte sequence
    // header.
    uint8_t der[80];
    size_t derLen = sizeof der;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_sign(ctx.get(), der, &derLen, digest, n) != 1)
        return false;
    const uint8_t *p = der;
    EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen)));
    // DER drops leading zeros, so r and s are padded back to 32 bytes each.
    return sig && bnTo(ECDSA_SIG_get0_r(sig.get()), r) && bnTo(ECDSA_SIG_get0_s(sig.get()), s);
}

bool sm2Verify(const Sm2Public &pub, const uint8_t *digest, size_t n, const U256 &r, const U256 &s) {
    PkeyPtr key = makeKey(nullptr, pub);
    if (!key) return false;
    EcdsaSigPtr sig(ECDSA_SIG_new());
    BnPtr br = bnFrom(r.data(), 32), bs = bnFrom(s.data(), 32);
    // On success set0 makes sig the owner of both numbers, so the two releases below must follow
    // or they would be freed twice. On failure they still belong to br and bs.
    if (!sig || !br || !bs || ECDSA_SIG_set0(sig.get(), br.get(), bs.get()) != 1) return false;
    br.release();
    bs.release();
    uint8_t *der = nullptr;
    int derLen = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLen <= 0) return false;
    // i2d allocated the buffer, so it needs an owner before the returns below.
    OsslBytesPtr own(der);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLen), digest, n) == 1;
}

bool sm2Encrypt(const Sm2Public &pub, const uint8_t *plain, size_t n, Sm2Cipher &out) {
    // SM2 derives a mask as long as the message, so an empty one leaves nothing to encrypt.
    if (n == 0) return false;
    PkeyPtr key = makeKey(nullptr, pub);
    if (!key) return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t len = 0;
    // The call with a null output asks for the buffer size, which is an upper limit.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_encrypt(ctx.get(), nullptr, &len, plain, n) != 1)
        return false;
    Bytes der(len);
    if (EVP_PKEY_encrypt(ctx.get(), der.data(), &len, plain, n) != 1) return false;
    // len now holds the real DER length, which can be below the estimate when a coordinate has
    // leading zeros.
    return sm2CipherFromDer(der.data(), len, out);
}

bool sm2Decrypt(const Secret &d, const Sm2Cipher &in, Secret &plain) {
    auto pub = sm2PublicOf(d);
    if (!pub || in.cipher.empty()) return false;
    PkeyPtr key = makeKey(&d, *pub);
    if (!key) return false;
    // OpenSSL takes the ciphertext in DER, so the separate fields are put together again first.
    Bytes der = sm2CipherToDer(in);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t len = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1)
        return false;
    Secret out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1) return false;
    // The first call reported an upper limit; this trims to the plaintext length that the second
    // one wrote.
    out.resize(len);
    plain = std::move(out);
    return true;
}

// Hashes the identity's length and bytes, the curve's a and b, the generator and the public key
// with SM3. Both parties must use the same identity bytes to reach the same value.
bool sm2Z(const Sm2Public &pub, const uint8_t *id, size_t idLen, U256 &z) {
    // The length goes into 16 bits counted in bits: 8191 bytes make 65528, while 8192 would make
    // 65536 and wrap to zero.
    if (idLen > 0x1FFF) return false;
    EcGroupPtr g = sm2Group();
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
    if (!g || !ctx || !p || !a || !b || !gx || !gy ||
        !EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()) ||
        !EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), gx.get(), gy.get(), ctx.get()))
        return false;
    U256 va, vb, vgx, vgy;
    if (!bnTo(a.get(), va) || !bnTo(b.get(), vb) || !bnTo(gx.get(), vgx) || !bnTo(gy.get(), vgy)) return false;
    uint16_t entl = static_cast<uint16_t>(idLen * 8);
    // A 16-byte identity has 128 bits and is written as 00 80.
    uint8_t e[2] = {static_cast<uint8_t>(entl >> 8), static_cast<uint8_t>(entl)};
    MdCtxPtr md(EVP_MD_CTX_new());
    unsigned int outLen = 0;
    return md && EVP_DigestInit_ex(md.get(), EVP_sm3(), nullptr) == 1 && EVP_DigestUpdate(md.get(), e, 2) == 1 &&
           EVP_DigestUpdate(md.get(), id, idLen) == 1 && EVP_DigestUpdate(md.get(), va.data(), 32) == 1 &&
           EVP_DigestUpdate(md.get(), vb.data(), 32) == 1 && EVP_DigestUpdate(md.get(), vgx.data(), 32) == 1 &&
           EVP_DigestUpdate(md.get(), vgy.data(), 32) == 1 && EVP_DigestUpdate(md.get(), pub.x.data(), 32) == 1 &&
           EVP_DigestUpdate(md.get(), pub.y.data(), 32) == 1 && EVP_DigestFinal_ex(md.get(), z.data(), &outLen) == 1;
}

// Both parties run this with their own private values and the other's public ones and reach the
// same point V, hence the same key. self.pub enters through sm2Z alone and self.ephemeral must
// belong to self.r, or the two sides derive different keys without an error here.
bool sm2Exchange(const Sm2ExchangeSide &self, const Sm2Public &peerPub, const Sm2Public &peerEphemeral,
                 const Bytes &peerId, bool selfIsInitiator, size_t klen, Secret &key) {
    // Points from the peer are checked before they meet the private scalar, since arithmetic with
    // a point off the curve can leak it.
    if (!self.d || !self.r || !sm2IsOnCurve(peerPub) || !sm2IsOnCurve(peerEphemeral)) return false;
    EcGroupPtr g = sm2Group();
    BnCtxPtr ctx(BN_CTX_new());
    if (!g || !ctx) return false;
    const BIGNUM *n = EC_GROUP_get0_order(g.get());
    // x̄ = 2^w + (x mod 2^w), w = 127 for a 256-bit order.
    auto xbar = [&](const U256 &x) {
        BnPtr v = bnFrom(x.data(), 32);
        // Keeps bits 0 to 126 and then sets bit 127, so the result lies between 2^127 and 2^128 -
        // 1 and is not zero.
        if (v && BN_mask_bits(v.get(), 127) && BN_set_bit(v.get(), 127)) return v;
        return BnPtr();
    };
    BnPtr x1 = xbar(self.ephemeral.x), x2 = xbar(peerEphemeral.x);
    BnPtr d = bnFrom(self.d->data(), self.d->size()), r = bnFrom(self.r->data(), self.r->size());
    BnPtr t(BN_new());
    // t = d + x1 * r mod n, with x1 the reduced own ephemeral x. It ties the long-term and the
    // one-time private value together.
    if (!x1 || !x2 || !d || !r || !t || !BN_mod_mul(t.get(), x1.get(), r.get(), n, ctx.get()) ||
        !BN_mod_add(t.get(), t.get(), d.get(), n, ctx.get()))
        return false;
    // V = t · (P + x̄2 · R)
    BnPtr px = bnFrom(peerPub.x.data(), 32), py = bnFrom(peerPub.y.data(), 32);
    BnPtr rx = bnFrom(peerEphemeral.x.data(), 32), ry = bnFrom(peerEphemeral.y.data(), 32);
    EcPointPtr P(EC_POINT_new(g.get())), R(EC_POINT_new(g.get())), V(EC_POINT_new(g.get()));
    BnPtr vx(BN_new()), vy(BN_new());
    // R and then V serve as both input and output of their steps, so the order matters. The
    // curve's cofactor is 1, so no extra factor is applied; a result at infinity has no
    // coordinates and fails.
    if (!px || !py || !rx || !ry || !P || !R || !V || !vx || !vy ||
        !EC_POINT_set_affine_coordinates(g.get(), P.get(), px.get(), py.get(), ctx.get()) ||
        !EC_POINT_set_affine_coordinates(g.get(), R.get(), rx.get(), ry.get(), ctx.get()) ||
        !EC_POINT_mul(g.get(), R.get(), nullptr, R.get(), x2.get(), ctx.get()) ||
        !EC_POINT_add(g.get(), V.get(), P.get(), R.get(), ctx.get()) ||
        !EC_POINT_mul(g.get(), V.get(), nullptr, V.get(), t.get(), ctx.get()) ||
        EC_POINT_is_at_infinity(g.get(), V.get()) ||
        !EC_POINT_get_affine_coordinates(g.get(), V.get(), vx.get(), vy.get(), ctx.get()))
        return false;
    U256 xv, yv, zSelf, zPeer;
    if (!bnTo(vx.get(), xv) || !bnTo(vy.get(), yv) || !sm2Z(self.pub, self.id.data(), self.id.size(), zSelf) ||
        !sm2Z(peerPub, peerId.data(), peerId.size(), zPeer))
        return false;
    // The initiator's value goes first on both sides. Without this swap each party would hash its
    // own value first and the keys would differ.
    const U256 &za = selfIsInitiator ? zSelf : zPeer;
    const U256 &zb = selfIsInitiator ? zPeer : zSelf;
    // KDF(xV ‖ yV ‖ ZA ‖ ZB, klen) with SM3.
    Secret out(klen);
    size_t done = 0;
    // The counter starts at 1 and each round yields 32 bytes. For klen 48 the second round gives
    // its first 16; for klen 0 no round runs and the key is empty.
    for (uint32_t ct = 1; done < klen; ++ct) {
        // The counter is hashed as four big-endian bytes, whatever the byte order of the machine.
        uint8_t c[4] = {static_cast<uint8_t>(ct >> 24), static_cast<uint8_t>(ct >> 16), static_cast<uint8_t>(ct >> 8),
                        static_cast<uint8_t>(ct)};
        uint8_t h[32];
        unsigned int hl = 0;
        MdCtxPtr md(EVP_MD_CTX_new());
        if (!md || EVP_DigestInit_ex(md.get(), EVP_sm3(), nullptr) != 1 ||
            EVP_DigestUpdate(md.get(), xv.data(), 32) != 1 || EVP_DigestUpdate(md.get(), yv.data(), 32) != 1 ||
            EVP_DigestUpdate(md.get(), za.data(), 32) != 1 || EVP_DigestUpdate(md.get(), zb.data(), 32) != 1 ||
            EVP_DigestUpdate(md.get(), c, 4) != 1 || EVP_DigestFinal_ex(md.get(), h, &hl) != 1)
            return false;
        size_t take = std::min<size_t>(32, klen - done);
        std::memcpy(out.data() + done, h, take);
        // h is part of the derived key and sits on the stack, so it is wiped once copied.
        OPENSSL_cleanse(h, sizeof h);
        done += take;
    }
    key = std::move(out);
    return true;
}

Bytes sm2CipherToDer(const Sm2Cipher &c) {
    // The contents are built first because the sequence header has to state their length.
    Bytes body;
    derInt(body, c.x);
    derInt(body, c.y);
    // The hash comes before the ciphertext in the DER form; sm2CipherFromDer reads the same order.
    derOctets(body, c.hash.data(), 32);
    derOctets(body, c.cipher.data(), c.cipher.size());
    Bytes out;
    out.push_back(0x30);
    derLen(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads x, y, hash and ciphertext in turn. c is filled as the fields are read, so after a false
// result it may hold a mix of old and new values.
bool sm2CipherFromDer(const uint8_t *p, size_t n, Sm2Cipher &c) {
    Cursor top{p, n};
    const uint8_t *body;
    size_t len;
    if (!top.take(0x30, body, len)) return false;
    Cursor in{body, len};
    const uint8_t *v;
    size_t vl;
    if (!in.take(0x02, v, vl) || !intTo(v, vl, c.x)) return false;
    if (!in.take(0x02, v, vl) || !intTo(v, vl, c.y)) return false;
    // The hash is an SM3 digest copied into a 32-byte field, so any other length is refused before
    // the copy.
    if (!in.take(0x04, v, vl) || vl != 32) return false;
    std::memcpy(c.hash.data(), v, 32);
    if (!in.take(0x04, v, vl)) return false;
    c.cipher.assign(v, v + vl);
    // Bytes left inside the sequence after the fourth field make it invalid.
    return in.n == 0;
}

}  // namespace softskf
