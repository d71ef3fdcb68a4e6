// The replies of the GM timestamp web service (services/gm_tsp): arbitrary
// bytes as what the service sends back (HTTP headers, envelope), the first
// byte choosing the operation whose reply is read.  Whatever is accepted has
// a text that fits the room given; a failure is a clean "no".
#include <cstring>
#include <memory>

#include "fuzz_util.h"
#include "services/gm_tsp/soap_session.h"

using namespace tevo::fuzz;
namespace gmtsp = tevo::services::gmtsp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 0x40000) return 0;
    const gmtsp::Op op = static_cast<gmtsp::Op>(data[0] % 3);
    // The reply in a block of exactly its size, the text's room too.
    const Block reply(data + 1, size - 1);
    constexpr uint32_t kRoom = 64;
    std::unique_ptr<uint8_t[]> out(new uint8_t[kRoom]);
    uint32_t outLen = kRoom;
    gmtsp::Session s;
    s.replyFromMemory(reply.data(), reply.size());
    if (gmtsp::readReply(op, s, out.get(), &outLen)) FUZZ_CHECK(outLen <= kRoom);
    return 0;
}
