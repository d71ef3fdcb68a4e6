/*
 * Keeps the login switches held in the application handle and acts on them around private-key
 * work. S_SAF_Ext_Control turns a name and command pair into a switch value.
 * S_Control_UI_PrivateKey reads one switch before a key is used and may go on to
 * S_SAF_LoginDialog, which prompts for a password and passes it to S_SAF_Login.
 * S_Control_State_Login reads another switch afterwards and may log out again. A switch therefore
 * has to be set before the operation it is meant to affect.
 */
#include "services/control/control.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/secret.h"
#include "platform/prompt.h"
#include "saf.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

constexpr uint32_t kUserPin = 1;

// A null pointer gives an empty view whatever n says, so it matches no control name or command and
// ends as not supported.
std::string_view bytes(const uint8_t *p, uint32_t n) {
    return p ? std::string_view(reinterpret_cast<const char *>(p), n) : std::string_view();
}

// The dialog's texts in the system language.
struct DialogTexts {
    // retryLeft is a printf format that receives one int, so each translation must keep exactly
    // one %d; the other texts are shown as they stand.
    const char *caption, *prompt, *cancelled, *retryLeft, *locked;
};
DialogTexts dialogTexts() {
    if (platform::systemLanguageId() == platform::kLanguageChinesePrc)
        return {"验证密码", "请输入密码:", "输入密码格式错误", "检查密码错，还有 %d 次重试机会",
                "检查密码错，还有0次重试机会，密码已锁定！"};
    return {"Verify Password", "Please input password:", "Input Password Format Error",
            "Password Error, You can retry only %d times", "Password Error, You can not retry again, The key is locked!"};
}

}  // namespace

uint32_t S_SAF_Ext_Control(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, const uint8_t *command,
                           uint32_t commandLen) {
    const std::string_view n = bytes(name, nameLen), c = bytes(command, commandLen);
    // The views need not end in a zero, so the %s log lines print these terminated copies.
    const std::string nText(n), cText(c);
    if (n == "Control_State_Login") {
        if (c == "OneTime") h->controls.logoutAfterUse = 0;
        else if (c == "EveryTime") h->controls.logoutAfterUse = 1;
        else {
            TEVO_LOG_ERR("Control_State_Login: Command Not Support! uiControlCommandLen = %u [%s]\n", commandLen,
                         cText.c_str());
            return SAR_NotSupportYetErr;
        }
        return SAR_Ok;
    }
    if (n == "Control_UI_Login" || n == "Control_UI_PrivateKey") {
        // The reference selects the switch, so both names share one parser: UI_NO stores 0,
        // UI_Dialog stores 1, and an unknown command leaves the old value in place.
        uint8_t &sw = n == "Control_UI_Login" ? h->controls.loginUi : h->controls.privateKeyUi;
        if (c == "UI_NO") sw = 0;
        else if (c == "UI_Dialog") sw = 1;
        else {
            if (n == "Control_UI_Login")
                TEVO_LOG_ERR("Control_UI_Login: Control Command Not Support! uiControlCommandLen = %u [%s]\n",
                             commandLen, cText.c_str());
            else
                TEVO_LOG_ERR("Control_UI_PrivateKey: Control Command Not Support!uiControlCommandLen = %u [%s]\n",
                             commandLen, cText.c_str());
            return SAR_NotSupportYetErr;
        }
        return SAR_Ok;
    }
    TEVO_LOG_ERR("Control Name Not Support! uiControlNameLen = %u [%s]\n", nameLen, nText.c_str());
    return SAR_NotSupportYetErr;
}

uint32_t S_Control_UI_PrivateKey(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const void *outBuf) {
    // This test comes before the handle check, so a length query succeeds even with a null handle.
    if (!outBuf) return SAR_Ok;
    if (!h) {
        TEVO_LOG_ERR("S_Control_UI_PrivateKey NULL == hAppHandle \n");
        return SAR_IndataErr;
    }
    if (h->controls.privateKeyUi == 0) return SAR_Ok;
    // Any result but SAR_Ok, an error included, leads to the dialog.
    if (S_SAF_Ext_isLogin(h, containerName, nameLen, kUserPin) == SAR_Ok) return SAR_Ok;
    uint32_t retry = 0;
    uint32_t rv = S_SAF_LoginDialog(1, h, kUserPin, containerName, nameLen, &retry);
    if (rv != SAR_Ok) TEVO_LOG_ERR("S_Control_UI_PrivateKey, S_SAF_Login_Dialog rv = 0x%08X\n", rv);
    return rv;
}

uint32_t S_Control_State_Login(SafAppHandle *h, const uint8_t * /*containerName*/, uint32_t /*nameLen*/,
                               const void *outBuf) {
    if (!outBuf) return SAR_Ok;
    if (!h) {
        TEVO_LOG_ERR("S_Control_State_Login NULL == hAppHandle \n");
        return SAR_IndataErr;
    }
    if (h->controls.logoutAfterUse == 0) return SAR_Ok;
    // A failed logout becomes the return value, so the caller sees an error although the key
    // operation before it had succeeded.
    uint32_t rv = S_SAF_Logout(h, kUserPin);
    if (rv != SAR_Ok) TEVO_LOG_ERR("S_Control_State_Login, S_SAF_Logout rv = 0x%08X\n", rv);
    return rv;
}

// Asks once per call, with no retry loop. *retryCount is written only after a login attempt; a
// disabled or cancelled dialog leaves it untouched.
uint32_t S_SAF_LoginDialog(uint32_t enable, SafAppHandle *h, uint32_t pinType, const uint8_t *containerName,
                           uint32_t nameLen, uint32_t *retryCount) {
    if (enable == 0) return SAR_Ok;
    const DialogTexts t = dialogTexts();
    // The password buffer holds at most 248 characters and its zero.  A
    // dialog that cannot be shown at all counts as cancelled.
    base::SecretText password(nullptr, 0, 256);
    size_t len = 0;
    platform::DialogResult r = platform::promptDialog(t.caption, t.prompt, password.c_str(), 249, &len);
    if (r != platform::DialogResult::kOk) {
        platform::messageBox("Error", t.cancelled);
        TEVO_LOG_ERR("S_SAF_LoginDialog, GetPassWord rv = 0x%08X\n", SAR_IndataErr);
        return SAR_IndataErr;
    }
    // The login length is counted up to the terminating zero and replaces the length the dialog
    // reported.
    len = std::strlen(password.c_str());
    uint32_t retry = 0;
    uint32_t rv = S_SAF_Login(h, pinType, containerName, nameLen, reinterpret_cast<const uint8_t *>(password.c_str()),
                              static_cast<uint32_t>(len), &retry);
    if (retryCount) *retryCount = retry;
    if (rv == SAR_Ok) return SAR_Ok;
    TEVO_LOG_ERR("S_SAF_LoginDialog, S_SAF_Login rv = 0x%08X\n", rv);
    char text[256];
    // The count picks the text: 3 gives "You can retry only 3 times", while 0 gives the locked
    // message.
    if (retry > 0)
        std::snprintf(text, sizeof text, t.retryLeft, static_cast<int>(retry));
    else
        std::snprintf(text, sizeof text, "%s", t.locked);
    platform::messageBox("Error", text);
    return rv;
}

}  // namespace tevo::services
