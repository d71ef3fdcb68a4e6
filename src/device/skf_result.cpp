/*
 * Maps driver results to library codes through one stateless switch.
 */
#include "device/skf_result.h"

#include "saf.h"

namespace tevo::device {

uint32_t translateSkfResult(ULONG skf) {
    switch (skf) {
        case SAR_OK: return SAR_Ok;
        case SAR_NOTSUPPORTYETERR: return SAR_NotSupportYetErr;
        case SAR_INVALIDPARAMERR: return SAR_IndataErr;
        case SAR_READFILEERR: return SAR_SkfReadFileErr;
        case SAR_WRITEFILEERR: return SAR_SkfWriteFileErr;
        // Two driver values mean the same missing login and share one code.
        case SAR_USER_NOT_LOGGED_IN:
        case 0x0B000033: return SAR_NotLoginErr;
        case SAR_FILE_ALREADY_EXIST: return SAR_SkfFileExistsErr;
        case SAR_NO_ROOM: return SAR_SkfNoRoomErr;
        case SAR_FILE_NOT_EXIST: return SAR_SkfFileNotExistErr;
        // The whole value is matched, not just its low part: 0x0A000035 and 0x0B000035 give
        // different codes, and 0x0A000033 is not the login result that 0x0B000033 is.
        case 0x0A000033: return SAR_SkfErr0x33;
        case 0x0A000035: return SAR_SkfErr0x35;
        case 0x0A000037: return SAR_SkfErr0x37;
        case 0x0B000035: return SAR_SkfVendorErr0x35;
        default: return SAR_UnknownErr;
    }
}

}  // namespace tevo::device
