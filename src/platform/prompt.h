// Modal dialogs through a prompt program, in the manner of SSH_ASKPASS.
//
// The program named by $TEVO_ASKPASS (a path, or a name looked up on PATH)
// is run directly, without a shell, so the texts reach it unchanged:
//   - a text dialog runs it as `program <caption> <prompt>`; it prints the
//     entered text on its standard output and exits 0 for OK, or non-zero
//     for Cancel;
//   - a message box runs it as `program --message <caption> <text>`.
// The texts are passed as given (the library's own texts are UTF-8).  With
// no program set, or one that cannot be started, the dialog cannot be
// created; callers treat that as Cancel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo::platform {

enum class DialogResult {
    kOk,          // the user confirmed
    kCancel,      // the user cancelled (or the program failed)
    kNotCreated,  // no prompt program, or it could not be started
};

// Shows a text dialog and, on OK, stores what the program printed (one
// trailing newline removed, cut to `outSize` - 1 bytes) with a terminating
// zero in `out`.  On any other outcome `out` is wiped to zeros.  Copies of the
// entered text made on the way are wiped.  `outLen`, when given, receives the
// stored length.
DialogResult promptDialog(const char *caption, const char *prompt, char *out, size_t outSize,
                          size_t *outLen = nullptr);

// Shows a message box with one OK button and waits until it is closed.
// kOk when the program ran and exited 0.
DialogResult messageBox(const char *caption, const char *text);

// The system language identifier: 2052 (Chinese, PRC) when the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty begins with
// "zh_CN", else 1033 (English, United States).
uint32_t systemLanguageId();

inline constexpr uint32_t kLanguageChinesePrc = 2052;
inline constexpr uint32_t kLanguageEnglishUs = 1033;

}  // namespace tevo::platform
