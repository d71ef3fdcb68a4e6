// The crypto engine's own log file ("{commonappdata}/TEVO/log/tevo_openssl_api.log"),
// separate from the main log, with the same line format.  Every write opens,
// appends one record and closes; nothing is buffered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/printf_format.h"

namespace tevo::elog {

// Message line in the main log's format with the level tag "ERR".
void message(const char *file, int line, const char *fmt, ...) TEVO_PRINTF_FORMAT(3, 4);

// Result line: "File <file>; Line <line> # <label>%d:0x%X\n".  The label is
// the whole text before the number, e.g. "******>TEVO_Openssl_SM2_Verify, rv = ".
void result(const char *file, int line, const char *label, int32_t rv);

// Note line: "File <file>; Line <line> # <text>\n".
void note(const char *file, int line, const char *text);

// Hex dump: "<name> = " then "%02X " per byte then "[<len>]\n".
void hexDump(const char *name, const void *data, size_t len);

// Frees the engine log's process-wide record (at unload).
void releaseForUnload();

// Test support: forget the expanded path so the next write re-reads the environment.
void resetPathForTest();

}  // namespace tevo::elog

// Result line for a failing engine operation, labelled "******>NAME, rv = ".
#define TEVO_ELOG_RV(name, rv) ::tevo::elog::result(__FILE__, __LINE__, "******>" name ", rv = ", (rv))
#define TEVO_ELOG_LABEL(label, rv) ::tevo::elog::result(__FILE__, __LINE__, (label), (rv))
#define TEVO_ELOG_NOTE(text) ::tevo::elog::note(__FILE__, __LINE__, (text))
#define TEVO_ELOG_MSG(...) ::tevo::elog::message(__FILE__, __LINE__, __VA_ARGS__)
