// The multi-user configuration of SAF_Ext_CreateMultiUser: the users a
// device's application gets, each a user data file with a PIN of its own.
//
//   <Functions>
//     <Function name="SKF">
//       <type>1</type>          the user's data file id, 0 ... 0xFFFF
//       <size>1024</size>       the file's size in bytes, 1 ... 0xFFFFFFFF
//       <pin>12345678</pin>     the file's own PIN
//     </Function>
//     ...
//   </Functions>
//
// The first element named Functions (at any depth) holds the Function
// elements.  Every Function must have the type, size and pin children;
// those whose name attribute is "SKF" are the users of the SKF device (a
// Function for another kind of device is checked and left alone).  Numbers
// are decimal, or hexadecimal after "0x"; blanks around them are ignored.
// The PIN is the pin element's text as it stands.
//
// Each user maps onto one SKF_Ext_CreateMultiUser call: type is ulFileId,
// size is ulSize, pin is szPIN.  A configuration without an SKF user is
// refused: it would configure nothing.
//
// The text carries PINs: nothing of it reaches the log.  Failures are
// logged with the parser's status and the element that failed (its
// position among the Function elements), never with the text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/secret.h"

namespace tevo::services::key_pairs {

struct MultiUser {
    uint32_t fileId = 0;
    uint32_t size = 0;
    std::unique_ptr<base::SecretText> pin;  // terminated, wiped when it goes
};

// 0 and the SKF users in document order, or SAR_IndataErr (logged) when
// the text does not load or a Function lacks a child or has a bad number.
uint32_t sc_parse_multi_user_config(const uint8_t *text, uint32_t len, std::vector<MultiUser> *users);

}  // namespace tevo::services::key_pairs
