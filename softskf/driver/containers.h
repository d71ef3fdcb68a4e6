// Helpers shared by the container and key-operation exports.
#pragma once

#include "driver/token.h"

namespace softskf::drv {

// The container's private key (user PIN required) or public key.
ULONG privateKeyOf(const ContainerObj &c, bool sign, KeyPairRec &rec, Secret &priv);
ULONG publicKeyOf(const ContainerObj &c, bool sign, KeyPairRec &rec);

// A session-key handle for an SM4 identifier.
ULONG newSessionKey(const Object &owner, ULONG algId, const Secret &key, HANDLE *phKey);

}  // namespace softskf::drv
