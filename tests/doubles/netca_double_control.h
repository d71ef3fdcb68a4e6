/* Controls of the NETCA test doubles, libNETCA_CRYPTO.so (the device
 * library) and libNetca_SignSeal.so (the seal library).  A test dlopens each
 * double by that name and keeps it open, so that its state outlives the
 * service library's own load and unload around every operation.
 *
 * Both are built into lib/doubles/netca.
 *
 * The device library presents a number of devices (default 1).  The seal
 * library presents, on any device, a list of seals with their type and
 * data (default none); seal i has the identifier 100 + i.  Any entry point
 * of either double can be made to fail by name (a null handle, a count of
 * 0, a result other than 1 or a type of 0, as the entry point reports
 * failure).  Each double counts what it handed out and has not had back
 * (device lists and devices; seal handles and memory) and records its calls
 * as "<lib>:<call>" lines. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* both doubles */
typedef void (*PFN_netca_double_reset)(void);              /* defaults, no failures, counts and calls cleared */
typedef void (*PFN_netca_double_fail)(const char *entry);  /* make the named entry point fail */
typedef int32_t (*PFN_netca_double_outstanding)(void);     /* objects and memory not yet released */
typedef size_t (*PFN_netca_double_calls)(char *buf, size_t cap);

/* libNETCA_CRYPTO.so */
typedef void (*PFN_netca_double_set_devices)(int32_t count);
/* libNetca_SignSeal.so: seal types and data, `count` of each;
 * data[i] is lens[i] bytes. */
typedef void (*PFN_netca_double_set_seals)(const int32_t *types, const uint8_t *const *data, const int32_t *lens,
                                           int32_t count);

#ifdef __cplusplus
}
#endif
