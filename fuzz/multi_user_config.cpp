// The multi-user configuration parser on arbitrary text (in a block of its
// exact size, not terminated): a parsed configuration holds only SKF users
// with terminated PINs.
#include "services/key_pairs/multi_user_config.h"

#include <cstring>

#include "fuzz_util.h"

using namespace tevo::fuzz;
using namespace tevo::services::key_pairs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block text(data, size);
    std::vector<MultiUser> users;
    const uint32_t rv = sc_parse_multi_user_config(text.data(), text.len(), &users);
    if (rv != 0) return 0;
    FUZZ_CHECK(!users.empty());
    for (const MultiUser &u : users) {
        FUZZ_CHECK(u.fileId <= 0xFFFF && u.pin);
        FUZZ_CHECK(std::strlen(u.pin->c_str()) == u.pin->size());
    }
    return 0;
}
