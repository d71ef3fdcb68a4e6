// The bounded DER reader (engine/asn1/der.h) on arbitrary bytes: every
// element read, constructed ones walked into, each element inside its
// range, a refused read or expect() leaving the cursor where it was, and
// INTEGERs read into buffers of exactly the size asked for.
#include "engine/asn1/der.h"

#include "fuzz_util.h"

using namespace tevo::fuzz;
namespace der = tevo::engine::der;

namespace {

constexpr int kMaxDepth = 32;

void walk(const uint8_t *begin, size_t size, int depth) {
    der::Cursor c(begin, size);
    const uint8_t *const end = begin + size;
    size_t consumed = 0;
    for (;;) {
        const der::Cursor before = c;
        der::Tlv t;
        if (!c.next(&t)) {
            FUZZ_CHECK(c.remaining() == before.remaining());
            break;
        }
        FUZZ_CHECK(t.whole == begin + consumed);
        FUZZ_CHECK(t.wholeLength >= 2 && t.wholeLength <= static_cast<size_t>(end - t.whole));
        FUZZ_CHECK(t.value >= t.whole + 2 && t.value + t.length == t.whole + t.wholeLength);
        FUZZ_CHECK(t.whole[0] == t.tag);
        consumed += t.wholeLength;
        FUZZ_CHECK(c.remaining() == size - consumed);

        // expect() with another tag refuses and stays put; with this tag it
        // reads the same element.
        der::Cursor other = before;
        der::Tlv u;
        FUZZ_CHECK(!other.expect(static_cast<uint8_t>(t.tag ^ 1), &u));
        FUZZ_CHECK(other.remaining() == before.remaining());
        FUZZ_CHECK(other.expect(t.tag, &u) && u.whole == t.whole && u.wholeLength == t.wholeLength);

        if (t.tag == der::kTagInteger) {
            const bool nonNegative = t.length > 0 && (t.value[0] & 0x80) == 0;
            Block fixed(32);
            if (der::unsignedIntegerInto(t, fixed.data(), fixed.size())) FUZZ_CHECK(nonNegative);
            // Into its own length it always fits, and comes out unchanged.
            Block same(t.length);
            FUZZ_CHECK(der::unsignedIntegerInto(t, same.data(), same.size()) == nonNegative);
            if (nonNegative) FUZZ_CHECK(std::memcmp(same.data(), t.value, t.length) == 0);
        }
        if ((t.tag & 0x20) && depth < kMaxDepth) {
            // A copy of exactly the content, so that reading past it traps.
            const Block inner(t.value, t.length);
            walk(inner.data(), inner.size(), depth + 1);
        }
    }
    FUZZ_CHECK(c.atEnd() == (consumed == size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x10000) return 0;
    const Block in(data, size);
    walk(in.data(), in.size(), 0);
    return 0;
}
