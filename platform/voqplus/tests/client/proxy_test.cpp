// Connections through an HTTP proxy (CONNECT) and the bypass list.

#include <gtest/gtest.h>

#include "support/voq_test_support.h"
#include "tls_link.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;
using namespace std::chrono_literals;

TEST(ProxyChoice, BypassListAndProxyKinds) {
    struct Case {
        const char* host;
        const char* proxy;
        const char* bypass;
        const char* expected;
    };
    const Case cases[] = {
        {"10.0.0.5", "proxy:3128", "", "proxy:3128"},
        {"10.0.0.5", "", "", ""},
        {"10.0.0.5", "auto", "", ""},                   // automatic detection: direct
        {"10.0.0.5", "http://wpad/proxy.pac", "", ""},  // an auto-configuration URL: direct
        {"cam.example", "proxy:3128", "*.example", ""}, // wildcard suffix
        {"cam.example.org", "proxy:3128", "*.example", "proxy:3128"},
        {"camera", "proxy:3128", "<local>", ""}, // a plain name is local
        {"10.0.0.5", "proxy:3128", "<local>", "proxy:3128"},
        {"10.0.0.5", "proxy:3128", "foo; 10.0.0.5 ,bar", ""}, // any separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::proxyFor(c.host, c.proxy, c.bypass), c.expected) << c.host << " / " << c.bypass;
    }
}

TEST(ProxyConnection, ControlConnectionTunnelsThroughTheProxy) {
    // Connecting takes the relay's CONNECT answer and a TLS handshake: on a loaded machine more than the
    // 10 s a camera gets by default.
    struct GenerousConnectTimeout {
        GenerousConnectTimeout() { VoqClient::setConnectTimeout(60000); }
        ~GenerousConnectTimeout() { VoqClient::setConnectTimeout(0); }
    } connectTimeout;
    auto camera = startCamera(cameraOptions(40));
    ASSERT_TRUE(camera);
    Relay proxy(loopbackAddress(41), camera->address(), camera->voqPort(), true);
    const std::string proxyOption = loopbackAddress(41) + ":" + std::to_string(proxy.port());
    System::setOption(kOptionProxy, proxyOption.c_str());
    System::setOption(kOptionProxyBypass, "");

    Recorder answers;
    VoqClient client(voqUrl(*camera).c_str(), Credentials("service", "service-pw"), 0, 0);
    client.sendRequest(60000, 0x002F1030, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kSuccess);
    EXPECT_EQ(proxy.requestLine(),
              "CONNECT " + camera->address() + ":" + std::to_string(camera->voqPort()) + " HTTP/1.1");
    System::setOption(kOptionProxy, "");
}

} // namespace
} // namespace voqplus
