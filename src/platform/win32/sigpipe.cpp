// Windows raises no SIGPIPE: a write to a closed socket fails with an error.
#include "platform/sigpipe.h"

namespace tevo::platform {

SigpipeBlock::SigpipeBlock() = default;
SigpipeBlock::~SigpipeBlock() = default;

}  // namespace tevo::platform
