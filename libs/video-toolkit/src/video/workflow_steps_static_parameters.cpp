// The GetStaticParameters step: the lens curve, and with it whether the lens can be dewarped.

#include "workflow_steps_internal.h"

namespace cfg::steps {

void buildGetStaticParameters(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_StaticParametersStarted);
    add(requests, kLensCurveRead, 1);
}

namespace {

bool lensIsDewarpable(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == ';') {
        --length;
        break;
    }
    const char* end = text + length;
    const char* last = nullptr;
    for (const char* p = text; p < end; ++p) {
        if (*p == ';') {
            last = p;
        }
    }
    double value = 0;
    return length > 0 && last != nullptr && parseDecimalNumber(last + 1, end, value) && value * 2 > 150;
}

} // namespace

Result handleGetStaticParameters(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_StaticParametersFailed);
        return {};
    }
    while (in.remaining() > 4) {
        uint16_t length = 0;
        uint16_t type = 0;
        in.readUShort(length);
        in.readUShort(type);
        if (length < 4 || in.remaining() < static_cast<size_t>(length - 4)) {
            continue;
        }
        if (type == 1 && length > 4 &&
            lensIsDewarpable(reinterpret_cast<const char*>(in.current()), static_cast<size_t>(length - 4))) {
            target->putUInt32(model::WDS_DewarpableLens, 1);
        }
        in.skip(static_cast<size_t>(length - 4));
    }
    return {};
}

void doneGetStaticParameters(Item* item, Target* target, Result&) {
    post(item, target, WEC_StaticParametersDone);
}

} // namespace cfg::steps
