#include "bench_clock.h"

#include <sys/resource.h>

#include <cstdint>

namespace tevo::bench {

namespace {

double threadSeconds() {
    // User plus system time of this thread.
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// `n` additions, each depending on the one before; the empty asm keeps the
// compiler from folding or vectorising the chain.
uint64_t addChain(uint64_t n, uint64_t step) {
    uint64_t x = 0;
    for (uint64_t i = 0; i < n; i += 8) {
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
        x += step; asm volatile("" : "+r"(x));
    }
    return x;
}

double measure() {
    constexpr uint64_t kAdds = 400'000'000;
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        double t0 = threadSeconds();
        volatile uint64_t sink = addChain(kAdds, 3);
        (void)sink;
        double hz = double(kAdds) / (threadSeconds() - t0);
        if (hz > best) best = hz;
    }
    return best;
}

}  // namespace

double coreHz() {
    static const double hz = measure();
    return hz;
}

}  // namespace tevo::bench
