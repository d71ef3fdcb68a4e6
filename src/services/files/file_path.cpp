/*
 * Turns a caller's path bytes into the name a file is opened by: a length check, trimming of zero
 * bytes at the end, then a plain copy or a conversion from UTF-8 to GBK.
 */
#include "services/files/file_path.h"

#include "base/log.h"
#include "platform/codepage.h"
#include "saf.h"

namespace tevo::services::files {

uint32_t systemPath(const char *routine, const char *lenName, const uint8_t *path, uint32_t pathLen,
                    std::string *out) {
    if (pathLen > kMaxFilePathLen) {
        TEVO_LOG_ERR("%s, %s too long , %s = %d\n", routine, lenName, lenName, static_cast<int>(pathLen));
        return SAR_IndataLenErr;
    }
    // Only the end is trimmed: 'a', 0, 'b', 0, 0 keeps 3 bytes, and a path of zeros becomes empty.
    size_t len = pathLen;
    while (len > 0 && path[len - 1] == 0) --len;
    const char *text = reinterpret_cast<const char *>(path);
    if (!platform::xencoding_is_utf8(path, len)) {
        out->assign(text, len);
        return SAR_Ok;
    }
    char converted[kConvertedPathRoom];
    size_t convertedLen = 0;
    const int rc = platform::xencoding_utf8_to_gbk(text, len, converted, sizeof converted, &convertedLen);
    if (rc != platform::kCodePageOk) {
        // The copy supplies the terminator %s needs.
        const std::string given(text, len);
        TEVO_LOG_ERR("%s->xencoding_utf8_to_gbk %d [%s]\n", routine, rc, given.c_str());
        return SAR_PathEncodingErr;
    }
    out->assign(converted, convertedLen);
    return SAR_Ok;
}

}  // namespace tevo::services::files
