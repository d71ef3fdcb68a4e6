// Enveloped files: a file of any size below 4 GiB turned into a DER
// enveloped message (PKCS#7 EnvelopedData for an RSA recipient, GM/T 0010
// SM2 enveloped data for an SM2 recipient) and back, streamed in pieces of
// 8192 bytes so that memory stays the same whatever the file's size.
//
// The file is one DER ContentInfo with definite lengths, followed by
// nothing:
//
//   30 TopSequence { 06 outer type, A0 EnvContext { 30 EnvSequence {
//     02 version, 31 recipientInfos,
//     30 DataSequence { 06 content type, 30 algorithm { 06 OID, 04 IV },
//       80 DataContext: the encrypted file } } } }
//
// The content is the file encrypted with SM4 ECB (asked as 0x401) or triple
// DES CBC (0x2002) under PKCS#7 padding: Q = G - (G mod B) + B bytes for G
// input bytes and block size B (16 SM4, 8 triple DES).
//
// Paths are byte strings in GBK (code page 936), at most 8184 bytes; they
// are taken up to the first zero byte within the stated length (never
// beyond it), converted to UTF-8 and opened.  A path that is not GBK opens
// no file.  An output file appears under its name only once it is whole:
// a call that fails leaves the output path as it was before the call.
//
// Routines return 0 or a library result code and log their failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/secret.h"
#include "services/context/app_handle.h"

namespace tevo::services {

namespace files {

// The header readers' results.
inline constexpr int32_t kHeaderOk = 0;
inline constexpr int32_t kHeaderUnknownAlgorithm = -505;  // an algorithm OID known but not mapped
inline constexpr int32_t kHeaderMalformed = -702;         // a DER step failed, an OID not known

// Room of the fields the readers copy out; a longer field is refused
// (kHeaderMalformed).
inline constexpr size_t kHeaderMaxIvLen = 128;
inline constexpr size_t kHeaderMaxEncryptedKeyLen = 1024;
inline constexpr size_t kHeaderMaxOidLen = 128;

// The decoder reads the header from at most this many bytes at the start
// of the file.
inline constexpr size_t kHeaderWindowLen = 1024 * 1024;

// The three header readers walk the first `count` bytes of an enveloped
// file (or a whole envelope in memory).  Every tag, length and copied field
// must lie within those bytes; the enclosing elements (ContentInfo, its
// [0], EnvelopedData, EncryptedContentInfo) may declare contents that run
// beyond them (the rest of the file), but every element must fit in the
// element that encloses it.

// The content encryption algorithm as an engine cipher type (symm.h) and
// its IV (copied into `iv`, `ivRoom` bytes; RC4 has none: *ivLen = 0).
// OIDs: DES-EDE3-CBC 101, DES-CBC 100, SSF33 102, SM1 103, RC2-CBC 104 (its
// IV inside the RC2 parameter sequence), RC4 105, SM4 108; the AES CBC OIDs
// are known but not mapped (kHeaderUnknownAlgorithm); any other OID is
// kHeaderMalformed.
int32_t Do_ReadContentEncryptionAlgorithm(const uint8_t *header, size_t count, uint32_t *engineType, uint8_t *iv,
                                          size_t ivRoom, uint32_t *ivLen);

// The encryptedKey of the first RecipientInfo, which must name its
// recipient by issuer and serial number (a SEQUENCE), into `key` (`keyRoom`
// bytes).
int32_t Do_ReadEncryptedKey(const uint8_t *header, size_t count, uint8_t *key, size_t keyRoom, uint32_t *keyLen);

// Where the encrypted content starts (an offset from the start of `header`,
// within `count`) and how long it is.  The content is the [0] element after
// the algorithm identifier, primitive, or constructed holding one element
// that spans the whole [0] (a constructed content of several pieces is
// refused: its pieces would not be read).
int32_t Do_ReadEncryptedContentStartOffset(const uint8_t *header, size_t count, uint64_t *offset, uint64_t *length);

// A path argument in the form the file is opened by: GBK up to the first
// zero byte within `pathLen`, as UTF-8.  0, SAR_IndataLenErr (over 8184
// bytes, logged as "<routine>, <lenName> too long , <lenName> = %d\n"), or
// SAR_FileErr (not GBK; nothing logged, the caller logs its open failure).
uint32_t envelopedFilePath(const char *routine, const char *lenName, const uint8_t *path, uint32_t pathLen,
                           std::string *out);

// The content key unwrapped by the legacy key library: TEVO_Pkcs1RsaDecrypt
// with the encryption certificate's label and the key code of the key type
// the container name carries (15 for RSA 2048, else 5).  Results: 0;
// SAR_EnvelopedDataDecodeErr (an encrypted key shorter than the 128 bytes
// of RSA 1024, such as an SM2 recipient's; the library absent or failing);
// parseKeyTypeFromContainerName's codes.
uint32_t unwrapKeyWithLegacyKey(const uint8_t *containerName, uint32_t nameLen, const uint8_t *encryptedKey,
                                uint32_t encryptedKeyLen, base::SecretBytes *key);

}  // namespace files

// The encoder behind SAF_Ext_EncodeEnvelopedFile: an envelope of 16 zero
// bytes for the certificate (RSA public key of 70 bytes or more: PKCS#7,
// else SM2; software only, no device), then S_SAF_Ext_Modify_Envelope.
// Results: 0; S_SAF_GetCertificateInfo's codes; the envelope builders'
// codes; S_SAF_Ext_Modify_Envelope's codes.
uint32_t S_SAF_Ext_EncodeEnvelopedFile(SafAppHandle *h, const uint8_t *inPath, uint32_t inPathLen,
                                       const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                       const uint8_t *outPath, uint32_t outPathLen);

// Writes the enveloped file of the input file from an envelope built in
// memory with `key` and `iv`: the envelope's lengths rewritten for the
// input's encrypted length, its old content dropped, then the input
// encrypted behind it.  `symmAlg` must be 0x401 or 0x2002; the file is
// encrypted with the cipher the envelope's header names (a 1024-bit RSA
// recipient's envelope is triple DES whatever was asked), with the key and
// IV it was built with.  Results: 0; SAR_IndataErr (algorithm);
// SAR_IndataLenErr (path length); SAR_FileErr (open, an empty input or one
// above 2^32 - 8208 - envelope length bytes, read, write);
// SAR_MemoryErr; SAR_EnvelopedDataEncodeErr (the envelope lacks an element
// the rewrite expects, or its algorithm, key or IV does not match);
// SAR_SymmEncryptErr (the cipher).
uint32_t S_SAF_Ext_Modify_Envelope(const uint8_t *envelope, uint32_t envelopeLen, uint32_t symmAlg, const uint8_t *iv,
                                   uint32_t ivLen, const uint8_t *key, uint32_t keyLen, const uint8_t *inPath,
                                   uint32_t inPathLen, const uint8_t *outPath, uint32_t outPathLen);

// Writes the plaintext of an enveloped file.  The key is unwrapped with the
// container's private key: by the legacy key library when the legacy key
// serves the container; in software flag 1 on the device (key only) with
// the content decrypted in software; otherwise on the device, which also
// decrypts the content.  Every path decrypts with the cipher the header
// names (SM4 ECB or triple DES CBC).  Results: 0; SAR_IndataLenErr (path
// length); SAR_FileErr (open, an empty input or one above 0xFFFFFFF0 bytes,
// a content cut short, write); SAR_MemoryErr; SAR_EnvelopedDataDecodeErr
// (the header, an unsupported algorithm, unwrapping the key, the device's
// decryption); SAR_SymmEncryptErr (the software decryption, a wrong padding
// included); parseKeyTypeFromContainerName's codes (legacy key).
uint32_t S_SAF_Ext_Decode_Envelope(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                   uint32_t keyUsage, uint32_t softwareFlag, const uint8_t *inPath,
                                   uint32_t inPathLen, const uint8_t *outPath, uint32_t outPathLen);

}  // namespace tevo::services
