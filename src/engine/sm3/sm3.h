// SM3 message digest (GB/T 32905), the engine's own implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::engine::sm3 {

inline constexpr size_t kDigestLen = 32;
inline constexpr size_t kBlockLen = 64;

struct Ctx {
    uint32_t state[8];
    uint64_t totalLen;       // bytes hashed so far
    uint8_t block[kBlockLen];
    size_t blockLen;         // bytes waiting in `block`
};

void init(Ctx *ctx);
void update(Ctx *ctx, const void *data, size_t len);
void final(Ctx *ctx, uint8_t out[kDigestLen]);   // also wipes the context
void digest(const void *data, size_t len, uint8_t out[kDigestLen]);

// The compression function's build: portable, for CPUs with BMI2, or (x86-64
// builds outside Windows) hand-written assembly for CPUs with BMI1, BMI2 and
// AVX (sm3_x86_64.S); the automatic choice is the fastest the CPU has
// (asm, then bmi2, then portable).  Forced for tests and measurements with
// forcePath() or the environment variable TEVO_SM3_PATH (portable, bmi2,
// asm), read once at the first automatic choice; a path the CPU or the build
// lacks is never taken (forcePath() refuses it, the variable falls back to
// the automatic choice).
enum class Path : int { Auto = 0, Portable, Bmi2, Asm };
bool pathAvailable(Path path);
bool forcePath(Path path);  // Auto: back to the automatic choice
Path activePath();          // never Auto
const char *pathName(Path path);

}  // namespace tevo::engine::sm3
