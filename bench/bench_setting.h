// The one library setting every library-level benchmark shares: the process
// has one application handle, so the benchmarks run over a single software
// token and configuration, made on first use:
//   - device 1 with an SM2 container TEVO_SM2 (logged in) and 31 more SM2
//     containers, 32 in all, enumerated once;
//   - the trust lists of the store's SM2 chain in the configuration.
// Run the benchmarks with the test doubles of the companion libraries on
// the library path (the README's benchmark command).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "saf.h"
#include "support/saf_token_env.h"

namespace tevo::bench {

struct SafSetting {
    std::unique_ptr<test::SafTokenEnv> env;
    SGD_HANDLE h = nullptr;
    std::string signContainer;      // caller-visible name of TEVO_SM2
    std::vector<uint8_t> chainUser; // an SM2 user certificate under the trust lists
    std::string error;              // empty when the setting is usable
    ~SafSetting();
};

// Made on the first call; the same afterwards.
SafSetting &safSetting();

}  // namespace tevo::bench
