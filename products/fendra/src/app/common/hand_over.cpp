#include "common/hand_over.h"

#include "app/settings/settings_log.h"

#include <cstdio>

bool isProjectFile(std::string_view text) {
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' || text[i] == '\\') {
            nameStart = i + 1;
        }
    }
    const std::string_view name = text.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot + 1) == kProjectFileExtensionName;
}

void SignInRedirectGate::expect(std::string host, std::string state) {
    host_ = std::move(host);
    state_ = std::move(state);
}

void SignInRedirectGate::cancel() {
    host_.clear();
    state_.clear();
}

namespace {

// The value of `name` in a query ("a=1&state=xyz"), without decoding; empty when absent.
std::string_view handOverQueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return pair.substr(equals + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        query.remove_prefix(end + 1);
    }
    return {};
}

} // namespace

bool SignInRedirectGate::accept(std::string_view url) {
    const std::string_view scheme = std::string_view(kAppUrlScheme);
    bool ok = !state_.empty() && url.size() > scheme.size() + 3 && url.substr(0, scheme.size()) == scheme &&
              url.substr(scheme.size(), 3) == "://";
    if (ok) {
        std::string_view rest = url.substr(scheme.size() + 3);
        const std::size_t hostEnd = rest.find_first_of("/?#");
        const std::string_view host = rest.substr(0, hostEnd);
        const std::size_t queryStart = rest.find('?');
        std::string_view query;
        if (queryStart != std::string_view::npos) {
            query = rest.substr(queryStart + 1);
            query = query.substr(0, query.find('#'));
        }
        ok = host == host_ && handOverQueryValue(query, "state") == state_;
    }
    if (!ok) {
        app::logSettingsWarning("hand-over: a URL that completes no sign-in of this instance was dropped");
        return false;
    }
    cancel();
    return true;
}
