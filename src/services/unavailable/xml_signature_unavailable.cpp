// The XML signature in a build without it (TEVO_WITH_XML_SIGNATURE off):
// every operation answers "not supported".
#include "saf.h"
#include "services/xml_signature/xml_signature.h"

namespace tevo::services {

uint32_t S_SAF_Ext_XMLSign(SafAppHandle *, const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint32_t,
                           const uint8_t *, uint32_t, std::string *) {
    return SAR_NotSupportYetErr;
}

uint32_t S_SAF_Ext_XMLVerify(const uint8_t *, uint32_t) { return SAR_NotSupportYetErr; }

uint32_t S_SAF_Ext_XMLParse(const uint8_t *, uint32_t, XmlSignatureParts *) { return SAR_NotSupportYetErr; }

}  // namespace tevo::services
