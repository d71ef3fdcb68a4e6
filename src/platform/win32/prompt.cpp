// Dialogs of the system: the modal text dialog from the PASSWORDDLG1
// dialog resource (prompt_dialog.rc, linked into the binary that holds
// this code), message boxes (MessageBoxW) and the system language
// identifier.  The library's texts are UTF-8; the entered text is handed
// back in the ANSI code page, as the system's ANSI dialog functions give it.
#include "platform/prompt.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32/prompt_resources.h"
#include "platform/win32/win32_text.h"

namespace tevo::platform {

namespace {

struct DialogState {
    const std::wstring *caption;
    const std::wstring *prompt;
    std::string entered;  // ANSI, on OK
    int limit;            // characters the field takes
};

// The module this code is linked into (the DLL, or a program linking the
// library statically), whose resources hold the dialog.
HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

INT_PTR CALLBACK dialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto *state = reinterpret_cast<DialogState *>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        state = reinterpret_cast<DialogState *>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        SetWindowTextW(dlg, state->caption->c_str());
        SetDlgItemTextW(dlg, TEVO_IDC_PROMPT, state->prompt->c_str());
        SendDlgItemMessageW(dlg, TEVO_IDC_TEXT, EM_LIMITTEXT, static_cast<WPARAM>(state->limit), 0);
        SetForegroundWindow(dlg);
        return TRUE;  // the focus goes to the text field
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            wchar_t text[1024] = {};
            const int n = GetDlgItemTextW(dlg, TEVO_IDC_TEXT, text, static_cast<int>(sizeof text / sizeof text[0]));
            if (!win32::fromWide(CP_ACP, std::wstring_view(text, n > 0 ? static_cast<size_t>(n) : 0),
                                 &state->entered))
                state->entered.clear();
            SecureZeroMemory(text, sizeof text);
            SetDlgItemTextW(dlg, TEVO_IDC_TEXT, L"");
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            SetDlgItemTextW(dlg, TEVO_IDC_TEXT, L"");
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

}  // namespace

DialogResult promptDialog(const char *caption, const char *prompt, char *out, size_t outSize, size_t *outLen) {
    if (out && outSize > 0) SecureZeroMemory(out, outSize);
    if (outLen) *outLen = 0;
    std::wstring wcaption, wprompt;
    if (!out || outSize == 0 || !win32::toWide(CP_UTF8, caption ? caption : "", &wcaption) ||
        !win32::toWide(CP_UTF8, prompt ? prompt : "", &wprompt))
        return DialogResult::kNotCreated;
    DialogState state{&wcaption, &wprompt, {}, static_cast<int>(outSize - 1 < 1023 ? outSize - 1 : 1023)};
    const INT_PTR rc = DialogBoxParamW(ownModule(), L"PASSWORDDLG1", GetActiveWindow(), dialogProc,
                                       reinterpret_cast<LPARAM>(&state));
    if (rc == IDOK) {
        const size_t n = state.entered.size() < outSize - 1 ? state.entered.size() : outSize - 1;
        if (n) std::memcpy(out, state.entered.data(), n);
        out[n] = '\0';
        if (outLen) *outLen = n;
        SecureZeroMemory(state.entered.data(), state.entered.size());
        return DialogResult::kOk;
    }
    SecureZeroMemory(state.entered.data(), state.entered.size());
    // 0 or -1: no dialog (no resource, no desktop to show it on).
    return rc == IDCANCEL ? DialogResult::kCancel : DialogResult::kNotCreated;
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
