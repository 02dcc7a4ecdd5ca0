#include "app/about/app_settings_values.h"

#include "utils/four_cc.h"

#include <gtest/gtest.h>

namespace {

TEST(AppSettingsValues, ProxyModesAndTheirFields) {
    const app::ProxyModeItem* items = app::getProxyModeItems();
    EXPECT_EQ(items[0].textId, ui::TextId::OffAppSettings);
    EXPECT_EQ(items[4].code, utils::fourCC("ppac"));
    EXPECT_EQ(app::getProxyFieldGroup(utils::fourCC("pman")), app::ProxyFieldGroup::Manual);
    EXPECT_EQ(app::getProxyFieldGroup(utils::fourCC("ppac")), app::ProxyFieldGroup::AutoConfigURL);
    EXPECT_EQ(app::getProxyFieldGroup(utils::fourCC("psys")), app::ProxyFieldGroup::None);
    EXPECT_EQ(app::getProxyFieldGroup(utils::fourCC("xxxx")), app::ProxyFieldGroup::Unchanged);
}

TEST(AppSettingsValues, ProxyFields) {
    struct Case {
        const char16_t* text;
        std::int32_t port;
    };
    const Case ports[] = {{u"80a", 80}, {u"8080", 8080},    {u"", 0},
                          {u"abc", 0},  {u"123456", 12345}, {nullptr, 0}};
    for (const Case& c : ports) {
        EXPECT_EQ(app::proxyFieldPort(c.text), c.port);
    }
    EXPECT_EQ(app::proxyFieldText(u"pr\u00f6xy.example", app::kProxyHostChars), "pr?xy.example");
    EXPECT_EQ(app::proxyFieldText(std::u16string(600, u'h').c_str(), app::kProxyHostChars).size(), 511u);
}

TEST(AppSettingsValues, SupportLink) {
    EXPECT_EQ(app::makeSupportLink("support.varneth.example", "kv", "2.0", "de-DE"),
              "https://support.varneth.example/support/redirect.php?id=kv&version=2.0&locale=de-DE");
}

} // namespace
