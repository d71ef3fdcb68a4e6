// Dialogs of the system: message boxes (MessageBoxW) and the system
// language identifier.  The modal PIN dialog (a dialog resource) is not
// built yet: a text dialog cannot be created, which callers take as Cancel.
#include "platform/prompt.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32/win32_text.h"

namespace tevo::platform {

DialogResult promptDialog(const char *, const char *, char *out, size_t outSize, size_t *outLen) {
    if (out && outSize > 0) SecureZeroMemory(out, outSize);
    if (outLen) *outLen = 0;
    return DialogResult::kNotCreated;
}

DialogResult messageBox(const char *caption, const char *text) {
    std::wstring wcaption, wtext;
    // The library's own texts are UTF-8.
    if (!win32::toWide(CP_UTF8, caption ? caption : "", &wcaption) ||
        !win32::toWide(CP_UTF8, text ? text : "", &wtext))
        return DialogResult::kNotCreated;
    int rc = MessageBoxW(nullptr, wtext.c_str(), wcaption.c_str(), MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
    return rc == 0 ? DialogResult::kNotCreated : DialogResult::kOk;
}

uint32_t systemLanguageId() { return GetSystemDefaultLangID(); }

}  // namespace tevo::platform
