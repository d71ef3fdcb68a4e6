/*
 * Turns a result code of the library into one line of text for an error message. A constant table
 * pairs codes with meanings, and the lookup puts the code in hexadecimal before the meaning it
 * finds. SafError builds its messages on this text and may add a detail after it. A code that the
 * table lacks still gives a usable line, because the number is printed either way.
 */
#include "result_text.h"

#include <cstdio>

#include "saf.h"

namespace saftool {
namespace {

// The text points at a string literal, which lives as long as the program, so nothing here is
// owned or freed.
struct Meaning {
    uint32_t code;
    const char *text;
};

// The order of the entries carries no meaning for the lookup. Several texts name more than one
// cause, such as the one for SAR_IndataErr, because the code alone does not tell them apart;
// certificateInfo has to look at the returned length as well. Keep the texts free of a closing
// full stop, since callers append to them.
constexpr Meaning kMeanings[] = {
    {SAR_Ok, "success"},
    {SAR_UnknownErr, "general failure of a device, library or legacy call"},
    {SAR_NotSupportYetErr, "operation, algorithm, type or mode not supported"},
    {SAR_FileErr, "a file cannot be opened, read or written"},
    {SAR_LoadDevMngApiErr, "too many drivers configured"},
    {SAR_AlgoTypeErr, "algorithm type not supported"},
    {SAR_NotInitializeErr, "no device or application connected"},
    {SAR_ObjErr, "invalid handle or object, or the device cannot be locked or the container opened"},
    {SAR_MemoryErr, "out of memory"},
    {SAR_IndataLenErr, "input length wrong, or output too small"},
    {SAR_IndataErr, "invalid input, or output buffer too small"},
    {SAR_GenRandErr, "random generation failed"},
    {SAR_HashErr, "digest failed"},
    {SAR_RsaEncErr, "RSA operation failed"},
    {SAR_RsaDecErr, "RSA operation of the legacy key failed"},
    {SAR_HashNotEqualErr, "RSA signature does not verify"},
    {SAR_KeyNotFoundErr, "public key cannot be exported"},
    {SAR_CertNotFoundErr, "certificate or label not found"},
    {SAR_NotExportErr, "no key present"},
    {SAR_CertRevokedErr, "certificate revoked"},
    {SAR_CertNotYetValidErr, "certificate not yet valid"},
    {SAR_CertHasExpiredErr, "certificate expired"},
    {SAR_CertVerifyErr, "certificate signature does not verify"},
    {SAR_CertEncodeErr, "certificate or Base64 data cannot be decoded"},
    {SAR_NotLoginErr, "PIN wrong or device not logged in"},
    {SAR_Sm2SignErr, "SM2 operation failed"},
    {SAR_Sm2VerifyErr, "SM2 signature does not verify, or SM2 encryption failed"},
    {SAR_ExportSessionKeyErr, "export of a wrapped symmetric key failed"},
    {SAR_ImportKeyErr, "key import or private-key decryption failed"},
    {SAR_SymmEncryptErr, "symmetric encryption failed"},
    {SAR_SymmDecryptErr, "symmetric decryption failed"},
    {SAR_SignedDataEncodeErr, "signed-message encoding failed"},
    {SAR_SignedDataDecodeErr, "signed-message decoding failed"},
    {SAR_EnvelopedDataEncodeErr, "enveloped-message encoding failed"},
    {SAR_EnvelopedDataDecodeErr, "enveloped-message decoding failed"},
    {SAR_NoDeviceErr, "no device found"},
    {SAR_AuthTokenErr, "authentication token failed"},
    {SAR_AuthTokenRandomErr, "token random failed"},
    {SAR_SealListErr, "seal file list failed"},
    {SAR_SealInfoErr, "seal file information failed"},
    {SAR_SkfReadFileErr, "device file cannot be read"},
    {SAR_SkfFileExistsErr, "device file exists already"},
    {SAR_SkfNoRoomErr, "no room left on the device"},
    {SAR_SkfFileNotExistErr, "device file does not exist"},
    {SAR_SkfErr0x33, "device error 0x0A000033"},
    {SAR_SkfErr0x35, "device error 0x0A000035"},
    {SAR_SkfWriteFileErr, "device file cannot be written"},
    {SAR_SkfVendorErr0x35, "device error 0x0B000035"},
    {SAR_SkfErr0x37, "device error 0x0A000037"},
    {SAR_KeyPairMatchErr, "key-pair match test failed"},
    {SAR_LegacyPinWrongErr, "legacy key PIN wrong"},
    {SAR_LegacyPinLockedErr, "legacy key PIN locked"},
    {SAR_CertPublicKeyErr, "certificate public key cannot be read"},
    {SAR_CertExtNotFoundErr, "certificate extension absent"},
    {SAR_PathEncodingErr, "path encoding conversion failed"},
    {SAR_TspResponseErr, "timestamp or seal response unusable"},
    {SAR_TspRequestErr, "HTTP or library failure"},
};

}  // namespace

std::string describeResult(uint32_t rv) {
    const char *text = "unknown result code";
    // The search runs through the whole table without stopping, so if a code were entered twice,
    // the later text would win. With no match the default text set above stays.
    for (const Meaning &m : kMeanings)
        if (m.code == rv) text = m.text;
    // "0x", eight digits and the terminating zero take 11 bytes, so 16 are enough for any 32-bit
    // code.
    char head[16];
    std::snprintf(head, sizeof head, "0x%08X", rv);
    return std::string(head) + ": " + text;
}

}  // namespace saftool
