#include "voqplus/codes.h"

namespace voqplus {

const char* resultName(uint32_t result) {
    switch (result) {
    case kSuccess:
        return "Success";
    case kInvalidVersion:
        return "InvalidVersion";
    case kNotRegistered:
        return "NotRegistered";
    case kInvalidClientId:
        return "InvalidClientId";
    case kInvalidMethod:
        return "InvalidMethod";
    case kInvalidCmd:
        return "InvalidCmd";
    case kInvalidAccessType:
        return "InvalidAccessType";
    case kInvalidDataType:
        return "InvalidDatatType";
    case kWriteError:
        return "WriteError";
    case kPacketSizeError:
        return "PacketSizeError";
    case kReadNotSupported:
        return "ReadNotSupported";
    case kInvalidAuthorizationLevel:
        return "InvalidAuthorizationLevel";
    case kInvalidSessionId:
        return "InvalidSessionId";
    case kRetryLater:
        return "RetryLater";
    case kUnknownError:
        return "UnknownError";
    case kResponseTimeout:
        return "ResponseTimeout";
    case kBadParameter:
        return "BadParameter";
    case kRegistrationFailed:
        return "RegistrationFailed";
    case kInvalidAddress:
        return "InvalidAddress";
    case kAddressNotFound:
        return "AddressNotFound";
    case kExtensionMismatch:
        return "ExtensionMismatch";
    case kConnectionReset:
        return "ConnectionReset";
    case kConnectionError:
        return "ConnectionError";
    case kWouldBlock:
        return "WouldBlock";
    default:
        return "<unknown>";
    }
}

} // namespace voqplus
