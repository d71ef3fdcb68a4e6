// Paths of the enveloped-file routines: GBK byte strings, opened by their
// UTF-8 form (the file system's encoding).
#include "base/log.h"
#include "platform/codepage.h"
#include "saf.h"
#include "services/files/enveloped_file.h"
#include "services/files/file_path.h"

namespace tevo::services::files {

uint32_t envelopedFilePath(const char *routine, const char *lenName, const uint8_t *path, uint32_t pathLen,
                           std::string *out) {
    if (pathLen > kMaxFilePathLen) {
        TEVO_LOG_ERR("%s, %s too long , %s = %d\n", routine, lenName, lenName, static_cast<int>(pathLen));
        return SAR_IndataLenErr;
    }
    // The path ends at its first zero byte within the stated length; a path
    // without one ends at the stated length (bytes beyond it are never read).
    size_t len = 0;
    while (len < pathLen && path[len] != 0) ++len;
    const std::string_view gbk(reinterpret_cast<const char *>(path), len);
    if (platform::xencoding_cp936_to_utf8(gbk, out) != platform::kCodePageOk) return SAR_FileErr;
    return SAR_Ok;
}

}  // namespace tevo::services::files
