// Option descriptions that several commands' help shares.
#pragma once

// Macros, not constants, so that the compiler can join them with the string literals around them
// into one help text. Each ends with a line feed, so another option can follow directly.
#define SAFTOOL_PIN_HELP                                                              \
    "  --pin PIN         the user PIN (else $SAFTOOL_PIN, else asked on the terminal\n" \
    "                    without echo); never empty\n"
#define SAFTOOL_CONTAINER_HELP                                                          \
    "  --container NAME  the container (its name in saftool list, or its name on the\n" \
    "                    device); --alg sm2|rsa picks the first one of that kind (with\n" \
    "                    --container, they must agree)\n"
// The 64 MiB is only text: changing it here changes no behaviour.
#define SAFTOOL_PROGRESS_HELP                                                           \
    "  --progress        a progress line on standard error (the default when it is a\n" \
    "                    terminal and the input is 64 MiB or more); --no-progress: none\n"
