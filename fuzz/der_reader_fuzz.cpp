// Device certificates arrive from cameras before anyone trusts them: the reader must stay inside the
// caller's bytes whatever the lengths claim, and every view it hands out must lie inside them.
#include "sys/certificate_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const std::uint8_t* g_begin = nullptr;
const std::uint8_t* g_end = nullptr;

void checkView(const sys::DerElement& element) {
    if (element.empty()) {
        return;
    }
    if (element.content < g_begin || element.content > g_end ||
        element.length > static_cast<std::size_t>(g_end - element.content)) {
        std::abort();
    }
    char text[64];
    element.toText(text, sizeof text, false);
    element.toText(text, sizeof text, true);
    if (std::strlen(text) >= sizeof text) {
        std::abort();
    }
    sys::DerDateTime date;
    (void)element.toDateTime(&date);
}

void checkName(const sys::DerElement& name) {
    checkView(name);
    sys::DerElement value;
    name.findAttribute(&value, sys::kOidCommonName, sizeof sys::kOidCommonName);
    checkView(value);
    name.findAttribute(&value, sys::kOidOrganization, sizeof sys::kOidOrganization);
    checkView(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy, so that the sanitizers see any read past the end.
    const std::vector<std::uint8_t> bytes(data, data + size);
    g_begin = bytes.data();
    g_end = bytes.data() + bytes.size();

    sys::DerElement element;
    sys::parseDerElement(&element, g_begin, g_end);
    checkView(element);

    sys::CertificateInfo info;
    const bool valid = sys::parseCertificate(&info, g_begin, bytes.size());
    if (valid != info.valid) {
        std::abort();
    }
    for (const sys::DerElement* view : {&info.serialNumber, &info.signatureAlgorithm, &info.validityStart,
                                        &info.validityEnd, &info.publicKeyAlgorithm, &info.publicKey,
                                        &info.rsaModulus, &info.rsaExponent, &info.outerSignatureAlgorithm}) {
        checkView(*view);
    }
    checkName(info.issuer);
    checkName(info.subject);
    return 0;
}
