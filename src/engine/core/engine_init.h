// Start and stop of the crypto engine (called by SAF_Initialize / SAF_Finalize).
#pragma once

#include "engine/core/engine_result.h"

// Makes OpenSSL's ciphers and digests available, the legacy ones (DES, RC2,
// RC4) included: loads OpenSSL's default and legacy providers into the
// default library context.  Repeated calls are counted; always 0 (a missing
// legacy provider is noted in the engine log and leaves those ciphers
// failing with -55).
EngineResult TEVO_Openssl_Initialize();

// Undoes one TEVO_Openssl_Initialize; the last one unloads the legacy
// provider.  The default provider stays loaded for the life of the process,
// and OpenSSL itself is not shut down, so that the engine (and any other
// OpenSSL user in the process) keeps working after a later initialisation.
EngineResult TEVO_Openssl_Finalize();
