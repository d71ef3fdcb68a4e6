// Base64 services behind the SAF_Base64_ exports.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base64/base64.h"

namespace tevo::services {

// The object handed to callers as hBase64Obj.
struct SafBase64Obj {
    EngineBase64ObjPtr engine;
};

// A streaming step computed on a copy of the object's coding state, so that
// a length query or a too-small buffer loses no data: the export commits the
// stage only once the caller has received its bytes.
struct Base64Stage {
    std::vector<uint8_t> out;
    EngineBase64ObjPtr next;
};

uint32_t S_SAF_Base64_Encode(const uint8_t *in, uint32_t inLen, std::vector<uint8_t> &out);
uint32_t S_SAF_Base64_Decode(const uint8_t *in, uint32_t inLen, std::vector<uint8_t> &out);
uint32_t S_SAF_Base64_CreateBase64Obj(SafBase64Obj **obj);
uint32_t S_SAF_Base64_DestroyBase64Obj(SafBase64Obj *obj);
uint32_t S_SAF_Base64_EncodeUpdate(const SafBase64Obj *obj, const uint8_t *in, uint32_t inLen, Base64Stage &stage);
uint32_t S_SAF_Base64_EncodeFinal(const SafBase64Obj *obj, Base64Stage &stage);
uint32_t S_SAF_Base64_DecodeUpdate(const SafBase64Obj *obj, const uint8_t *in, uint32_t inLen, Base64Stage &stage);
uint32_t S_SAF_Base64_DecodeFinal(const SafBase64Obj *obj, Base64Stage &stage);

// Makes the staged coding state the object's own.
void commitBase64Stage(SafBase64Obj *obj, Base64Stage &stage);

}  // namespace tevo::services
