// POSIX functions that the portable code uses and MinGW-w64 does not have,
// on the system's equivalents.  Included before every file of the Windows
// build (cmake/platform.cmake).
#pragma once

#if defined(_WIN32)
#include <time.h>

// Dates after January 2038 (certificate validity, CRLs, timestamps) need the
// 64-bit time_t, which MinGW-w64's i686 headers give only with
// __MINGW_USE_VC2005_COMPAT (cmake/platform.cmake); OpenSSL and the SOAP
// runtime, which take time_t in their interfaces, are built with it as well
// (scripts/build-windows.sh).  A file compiled without it stops here.
#if defined(__cplusplus)
static_assert(sizeof(time_t) == 8, "the Windows build needs the 64-bit time_t (__MINGW_USE_VC2005_COMPAT)");
#else
_Static_assert(sizeof(time_t) == 8, "the Windows build needs the 64-bit time_t (__MINGW_USE_VC2005_COMPAT)");
#endif

#if defined(__cplusplus)
// UTC broken-down time to calendar time (_mkgmtime is _mkgmtime64 here).
inline time_t timegm(struct tm *t) { return _mkgmtime(t); }
#endif

#if !defined(_WIN64)
// The toolchain's winpthreads (and the libstdc++ built over it) was built
// with the 32-bit time_t: its struct timespec is two longs, ours is a 64-bit
// second count and a long.  Every call of the tree into it that passes a
// timespec (the inline code of <thread>, <mutex>, <condition_variable>,
// <shared_mutex> and <semaphore> included: sleep_for, wait_for,
// try_lock_for, try_acquire_for) goes through these wrappers, which hand it
// the layout it was built with.  Seconds the runtime cannot hold are clamped
// to its largest (a relative wait of 68 years, or an absolute deadline of
// January 2038: the runtime's own limit); the seconds it reports are taken
// as unsigned, so that its clock reads right until 2106.  The runtime's
// headers are included first, so that their declarations keep the real
// names.
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>

struct tevo_timespec32 {
    long tv_sec;
    long tv_nsec;
};

static inline struct tevo_timespec32 tevo_timespec_to32(const struct timespec *t) {
    struct tevo_timespec32 r;
    r.tv_sec = t->tv_sec > LONG_MAX ? LONG_MAX : t->tv_sec < 0 ? 0 : (long)t->tv_sec;
    r.tv_nsec = t->tv_nsec;
    return r;
}

static inline void tevo_timespec_from32(struct timespec *out, const struct tevo_timespec32 *t) {
    out->tv_sec = (time_t)(unsigned long)t->tv_sec;
    out->tv_nsec = t->tv_nsec;
}

// The runtime's functions, called with the pointer type they were declared
// with; what they read and write is the 32-bit layout.
#define TEVO_TS32(p) ((struct timespec *)(void *)(p))

static inline int tevo_nanosleep(const struct timespec *request, struct timespec *remain) {
    struct tevo_timespec32 rq = tevo_timespec_to32(request), rm = {0, 0};
    int r = nanosleep(TEVO_TS32(&rq), remain ? TEVO_TS32(&rm) : NULL);
    if (remain) tevo_timespec_from32(remain, &rm);
    return r;
}

static inline int tevo_clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                                       struct timespec *remain) {
    struct tevo_timespec32 rq = tevo_timespec_to32(request), rm = {0, 0};
    int r = clock_nanosleep(clock, flags, TEVO_TS32(&rq), remain ? TEVO_TS32(&rm) : NULL);
    if (remain) tevo_timespec_from32(remain, &rm);
    return r;
}

static inline int tevo_clock_gettime(clockid_t clock, struct timespec *tp) {
    struct tevo_timespec32 t = {0, 0};
    int r = clock_gettime(clock, TEVO_TS32(&t));
    if (r == 0) tevo_timespec_from32(tp, &t);
    return r;
}

static inline int tevo_clock_getres(clockid_t clock, struct timespec *res) {
    struct tevo_timespec32 t = {0, 0};
    int r = clock_getres(clock, TEVO_TS32(&t));
    if (r == 0 && res) tevo_timespec_from32(res, &t);
    return r;
}

static inline int tevo_clock_settime(clockid_t clock, const struct timespec *tp) {
    struct tevo_timespec32 t = tevo_timespec_to32(tp);
    return clock_settime(clock, TEVO_TS32(&t));
}

static inline int tevo_pthread_cond_timedwait(pthread_cond_t *cv, pthread_mutex_t *m, const struct timespec *t) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(t);
    return pthread_cond_timedwait(cv, m, TEVO_TS32(&t32));
}

static inline int tevo_pthread_cond_timedwait_relative_np(pthread_cond_t *cv, pthread_mutex_t *m,
                                                          const struct timespec *t) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(t);
    return pthread_cond_timedwait_relative_np(cv, m, TEVO_TS32(&t32));
}

static inline int tevo_pthread_mutex_timedlock(pthread_mutex_t *m, const struct timespec *t) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(t);
    return pthread_mutex_timedlock(m, TEVO_TS32(&t32));
}

static inline int tevo_pthread_rwlock_timedrdlock(pthread_rwlock_t *l, const struct timespec *t) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(t);
    return pthread_rwlock_timedrdlock(l, TEVO_TS32(&t32));
}

static inline int tevo_pthread_rwlock_timedwrlock(pthread_rwlock_t *l, const struct timespec *t) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(t);
    return pthread_rwlock_timedwrlock(l, TEVO_TS32(&t32));
}

static inline int tevo_pthread_delay_np(const struct timespec *interval) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(interval);
    return pthread_delay_np(TEVO_TS32(&t32));
}

static inline int tevo_sem_timedwait(sem_t *sem, const struct timespec *t) {
    struct tevo_timespec32 t32 = tevo_timespec_to32(t);
    return sem_timedwait(sem, TEVO_TS32(&t32));
}

#undef TEVO_TS32

#define nanosleep tevo_nanosleep
#define clock_nanosleep tevo_clock_nanosleep
#define clock_gettime tevo_clock_gettime
#define clock_getres tevo_clock_getres
#define clock_settime tevo_clock_settime
#define pthread_cond_timedwait tevo_pthread_cond_timedwait
#define pthread_cond_timedwait_relative_np tevo_pthread_cond_timedwait_relative_np
#define pthread_mutex_timedlock tevo_pthread_mutex_timedlock
#define pthread_rwlock_timedrdlock tevo_pthread_rwlock_timedrdlock
#define pthread_rwlock_timedwrlock tevo_pthread_rwlock_timedwrlock
#define pthread_delay_np tevo_pthread_delay_np
#define sem_timedwait tevo_sem_timedwait
#endif
#endif
