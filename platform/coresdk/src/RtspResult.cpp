#include "RtspResult.h"

#include <cctype>
#include <cstdlib>

#include <gst/gst.h>

#include "Vorta_Core.h"

namespace vcore {

namespace {

// The first three-digit status (4xx or 5xx) in the debug text, 0 when there is none.
int StatusIn(const std::string& text)
{
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if ((text[i] != '4' && text[i] != '5') || (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))))
            continue;
        if (std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            (i + 3 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 3]))))
            return std::atoi(text.substr(i, 3).c_str());
    }
    return 0;
}

}  // namespace

int32_t RtspErrorResult(const std::string& strDomain, int nCode, const std::string& strDebug, bool bRecord,
                        bool bSetupSent)
{
    // A reply that is no RTSP message.
    if (strDebug.find("Parse error") != std::string::npos) return VORTA_ERR_PROTOCOL;
    // Every SETUP was refused (461 for each transport the client may use), or the description
    // offered nothing to set up.
    if (strDebug.find("No supported stream was found") != std::string::npos)
        return bSetupSent ? VORTA_ERR_UNSUPPORTED : VORTA_ERR_PROTOCOL;
    if (strDomain == g_quark_to_string(GST_RESOURCE_ERROR)) {
        switch (nCode) {
            case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return VORTA_ERR_LOGIN;
            case GST_RESOURCE_ERROR_NOT_FOUND: return bRecord ? VORTA_ERR_NO_RECORD : VORTA_ERR_NO_CAMERA;
            case GST_RESOURCE_ERROR_OPEN_READ:
            case GST_RESOURCE_ERROR_OPEN_WRITE:
            case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            case GST_RESOURCE_ERROR_READ:
            case GST_RESOURCE_ERROR_WRITE:
                if (!StatusIn(strDebug)) return VORTA_ERR_CONNECT;
                break;
            default: break;
        }
    }
    switch (StatusIn(strDebug)) {
        case 401:
        case 403: return VORTA_ERR_LOGIN;
        case 404: return bRecord ? VORTA_ERR_NO_RECORD : VORTA_ERR_NO_CAMERA;
        case 454: return VORTA_ERR_CONNECT;                                // the device lost the session
        case 457: return bRecord ? VORTA_ERR_NO_RECORD : VORTA_ERR_PARAM;  // range not satisfiable
        case 461: return VORTA_ERR_UNSUPPORTED;                            // the transport asked for is refused
        case 503: return VORTA_ERR_TOO_MANY_STREAMS;
        default: return VORTA_ERR_PROTOCOL;
    }
}

}  // namespace vcore
