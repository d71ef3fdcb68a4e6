// Encryption key pairs delivered by a CA in enveloped form, and the two
// formats they come in.  Both carry the same four things: a symmetric
// algorithm, a symmetric key wrapped for the container's present
// encryption key, the private key encrypted under that symmetric key, and
// the public key of the delivered pair.  The parsers only take the
// envelope apart (bounded by its length: a truncated or lying envelope is
// refused, never read past); unwrapping and decryption are the import's.
//
// ---- The maker's SM2 format (SC_ParseTVGMSM2KeyPair) -----------------------
// DER of the GM/T 0009 SM2EnvelopedKey:
//
//   SM2EnvelopedKey ::= SEQUENCE {
//     symAlgID               AlgorithmIdentifier,  -- { OID, NULL }
//     symEncryptedKey        SM2Cipher,            -- the wrapped symmetric key
//     sm2PublicKey           BIT STRING,           -- 04 || x || y (65 bytes)
//     sm2EncryptedPrivateKey BIT STRING            -- the encrypted private key
//   }
//   SM2Cipher ::= SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING (32),
//                            cipherText OCTET STRING }
//
// with the maker's conventions for what GM/T 0009 leaves open:
//   - symAlgID: 1.2.156.10197.1.104 (SM4), used in ECB mode (identifier
//     0x401), or 1.2.156.10197.1.102 (SM1) in ECB mode (0x101, decrypted on
//     the device); the parameters are NULL.  Any other algorithm is refused.
//   - symEncryptedKey: the 16-byte symmetric key SM2-encrypted to the public
//     key of the container's encryption key pair (C1 as x and y, C3 the hash,
//     C2 the cipher text, which holds 1 to 64 bytes).
//   - sm2PublicKey: the uncompressed point of the delivered key pair.
//   - sm2EncryptedPrivateKey: the private scalar d, 32 big-endian bytes,
//     encrypted in ECB under the symmetric key: SM4 with PKCS#7 padding (48
//     bytes), SM1 without padding (32 bytes), as the clear-key decryption of
//     each takes it.  Its plaintext must be exactly 32 bytes.
// Nothing may follow the SEQUENCE.
//
// ---- The separator-delimited text format (SC_ParseDAKeyPair) ---------------
// Five fields in this order, separated by the format marker ("," or "-"),
// with nothing around them but an optional line end (and terminating zero)
// at the very end of the text:
//
//   KEYTYPE SEP SYMMALG SEP WRAPPEDKEY SEP ENCRYPTEDPRIVATEKEY SEP PUBLICKEY
//
//   KEYTYPE             "SM2" or "RSA": the kind of the delivered key pair,
//                       which is also the kind of the container's present
//                       encryption key that unwraps the symmetric key.
//   SYMMALG             the identifier of the symmetric algorithm in
//                       hexadecimal, 1 to 8 digits, no prefix: "401" SM4 ECB
//                       (GM/T 0006), "2001" triple DES ECB (24-byte key, the
//                       project's identifier SKF_EXT_3DES_ECB).  SM1 is not
//                       taken here: the device decrypts it without padding,
//                       and these DER plaintexts rarely fill whole blocks.
//   WRAPPEDKEY          Base64 of the symmetric key wrapped for the
//                       container's encryption key: SM2, the DER SM2Cipher
//                       above (or the raw 04 || x || y || C3 || C2); RSA, its
//                       PKCS#1 v1.5 (type 2) encryption, as long as the
//                       modulus.
//   ENCRYPTEDPRIVATEKEY Base64 of the private key encrypted in ECB under the
//                       symmetric key, with PKCS#7 padding (PKCS#5 for triple
//                       DES).  Its plaintext is, for SM2, the
//                       DER key-pair container da_sm2_ca_data_t:
//                         SEQUENCE { SEQUENCE { 6 PrintableString, 2 INTEGER }
//                                    x, y, d: PrintableString of 32 raw bytes }
//                       and for RSA the DER RSAPrivateKey (PKCS#1, two primes,
//                       at most 2048 bits).
//   PUBLICKEY           Base64 of the delivered public key: SM2, 04 || x || y;
//                       RSA, the DER RSAPublicKey.  It must be the public key
//                       of the decrypted private key.
//
// Base64 is RFC 4648's alphabet with "=" padding, which holds neither
// separator.  Fields are never empty.
#pragma once

#include <cstdint>
#include <vector>

namespace tevo::services::key_pairs {

enum class KeyKind : uint8_t { Sm2, Rsa };

// The plaintext the encrypted private key holds.
enum class PrivateKeyForm : uint8_t {
    Sm2Scalar,      // d, 32 bytes (the maker's SM2 format)
    Sm2CaData,      // DER da_sm2_ca_data_t (the text format)
    RsaPrivateKey,  // DER RSAPrivateKey (the text format)
};

struct EnvelopedKeyPair {
    KeyKind kind = KeyKind::Sm2;
    PrivateKeyForm form = PrivateKeyForm::Sm2Scalar;
    uint32_t symmAlgId = 0;  // 0x401 SM4 ECB, 0x101 SM1 ECB (maker's format), 0x2001 triple DES ECB (text)
    // SM2: a device-form ECCCIPHERBLOB (header and CipherLen bytes); RSA:
    // the PKCS#1 v1.5 block.
    std::vector<uint8_t> wrappedKey;
    std::vector<uint8_t> encryptedPrivateKey;
    // SM2: 04 || x || y; RSA: DER RSAPublicKey.
    std::vector<uint8_t> publicKey;
};

// Results of the parsers: 0, or a negative code naming what was refused.
inline constexpr int32_t kParseOk = 0;
inline constexpr int32_t kParseBadEnvelope = -1;        // not the DER above, or a text not of five fields
inline constexpr int32_t kParseBadKeyType = -2;
inline constexpr int32_t kParseBadSymmAlg = -3;
inline constexpr int32_t kParseBadWrappedKey = -4;
inline constexpr int32_t kParseBadPrivateKey = -5;
inline constexpr int32_t kParseBadPublicKey = -6;
inline constexpr int32_t kParseTooLong = -7;
inline constexpr int32_t kParseNoMemory = -8;

// Largest envelope the parsers take, and largest decoded field.
inline constexpr uint32_t kMaxEnvelopeLen = 64 * 1024;
inline constexpr uint32_t kMaxWrappedKeyLen = 1024;
inline constexpr uint32_t kMaxEncryptedPrivateKeyLen = 8192;
inline constexpr uint32_t kMaxPublicKeyLen = 1024;
// Bytes a wrapped symmetric key may hold.
inline constexpr uint32_t kMaxSymmKeyLen = 64;

// `out` is filled only on success.
int32_t SC_ParseTVGMSM2KeyPair(const uint8_t *der, uint32_t len, EnvelopedKeyPair *out);
int32_t SC_ParseDAKeyPair(const uint8_t *text, uint32_t len, char separator, EnvelopedKeyPair *out);

}  // namespace tevo::services::key_pairs
