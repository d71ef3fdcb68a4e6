// Moving over DER elements by position, without decoding them: the tag and
// length of an element, or the whole element.  Both are bounded by the
// buffer: an element whose length runs past the buffer's end is refused, as
// are the forms the DER reader (der.h) refuses (indefinite lengths, more
// than four length octets, multi-octet tags).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kAsn1SkipOk = 0;
inline constexpr int kAsn1SkipFailed = -1;

// When `tag` is not 0 the element at `pos` must carry it.  On success
// `*newPos` is the position of the element's content (just past its tag and
// length octets).  The whole element must lie inside the buffer.
int xasn1_skip_tl(uint8_t tag, const uint8_t *buf, size_t bufLen, size_t pos, size_t *newPos);

// As xasn1_skip_tl, and `*newPos` is the position just past the element.
int xasn1_skip_tlv(uint8_t tag, const uint8_t *buf, size_t bufLen, size_t pos, size_t *newPos);
