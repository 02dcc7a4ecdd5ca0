#include "helper/help_topics.h"

#include "ui/localized_strings.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace helper {
namespace {

constexpr uint32_t kImportArticle = 1701210484;
constexpr uint32_t kWlanArticle = 1735418231;
constexpr uint32_t kToolArticle = 1735682416;

std::string& supportHost() {
    static std::string host = "community.varneth.example";
    return host;
}

const char16_t* text(ui::TextId id) {
    const char16_t* value = ui::localized(id);
    return value != nullptr ? value : u"";
}

struct LinkedTopic {
    int title;
    int first;
    int second;
    uint32_t article;
};

bool linkedTopic(int32_t topic, LinkedTopic& out) {
    switch (topic) {
    case 12:
        out = {331, 332, 340, kImportArticle};
        return true;
    case 16:
        out = {335, 336, 337, kWlanArticle};
        return true;
    case 22:
        out = {928, 929, 930, kToolArticle};
        return true;
    case 23:
        out = {1159, 1158, 930, kToolArticle};
        return true;
    case 24:
        out = {1166, 1165, 930, kToolArticle};
        return true;
    case 25:
        out = {1162, 1161, 930, kToolArticle};
        return true;
    default:
        return false;
    }
}

std::u16string linkedDocument(int32_t topic, const LinkedTopic& t) {
    std::u16string doc = u"[rev]: # (1)";
    if (topic == 22) {
        doc += u"\n";
    }
    doc += u"## ";
    doc += text(t.title);
    doc += u"\n";
    doc += text(t.first);
    doc += u"\n";
    doc += text(t.second);
    doc += u"\n[";
    doc += text(ui::TextId::SupportCommunity);
    doc += u"\uE181](";
    doc += supportArticleUrl(t.article);
    doc += u")";
    return doc;
}

std::u16string passwordDocument() {
    std::u16string doc = u"[rev]: # (1)## ";
    doc += text(ui::TextId::PasswordRequirements);
    doc += u"\n";
    doc += text(ui::TextId::ValidPasswordNeedsSatisfy);
    doc += u"\n";
    for (int id : {923, 924, 925, 926}) {
        doc += u"- ";
        doc += text(id);
        doc += u"\n";
    }
    doc += u"  - ";
    doc += text(ui::TextId::IncludeAtLeast1SpecialCharacter);
    doc += u"\n";
    return doc;
}

int simpleTopicText(int32_t topic) {
    static const ui::TextId kTexts[] = {ui::TextId::CommissionSingleCamerasVia,
                                        ui::TextId::SetUpMultiCameraProjectsOffline,
                                        ui::TextId::DefineGeneralApplicationSettings,
                                        ui::TextId::AllowToRemoveAProject,
                                        ui::TextId::ConnectDropboxAccountSharing,
                                        ui::TextId::IdentifyProjectsNameAlsoUsed,
                                        ui::TextId::RepeatPasswordAssureEntered,
                                        ui::TextId::PasswordHintDisplayedCaseEntered,
                                        ui::TextId::NeedEnterCurrentPasswordBefore,
                                        ui::TextId::AllowToAddCamerasToTheProject,
                                        ui::TextId::AllowRemoveCamerasProject,
                                        ui::TextId::ExportProjectSingleFileCreate,
                                        -ui::TextId::ConnectToCamera,
                                        ui::TextId::AddNewCameraEntryProjectList,
                                        ui::TextId::ScanOneMoreQrCodesAdd,
                                        ui::TextId::ScanNetworkAddSelectedCameras,
                                        -ui::TextId::ConnectToCamera,
                                        ui::TextId::EnterIpAddressOnlineCameraAdd,
                                        ui::TextId::TypePartsCameraNameMacAddress,
                                        -ui::TextId::ConnectToCamera,
                                        ui::TextId::AcceptChanges,
                                        ui::TextId::RevertChanges};
    if (topic < 0 || topic >= static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0])) {
        return 339;
    }
    return kTexts[topic] < 0 ? 339 : kTexts[topic];
}

} // namespace

void setSupportHost(const char* host) {
    supportHost() = host != nullptr ? host : "";
}

std::u16string supportArticleUrl(uint32_t articleNumber) {
    char url[512];
    std::snprintf(url, sizeof url, "https://%s/support/redirect.php?id=kv&version=2.0&locale=%s&artNr=%u",
                  supportHost().c_str(), ui::getCurrentLanguageCode(), articleNumber);
    std::u16string out;
    for (const char* p = url; *p != 0 && out.size() < 512; ++p) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    return out;
}

HelpContent helpTopicContent(int32_t topic) {
    // Built once per topic and language and kept: the records point into these documents.
    static std::map<std::pair<int, int32_t>, std::u16string> documents;
    const std::pair<int, int32_t> key{ui::getCurrentLanguage(), topic};
    HelpContent content;
    LinkedTopic linked{};
    if (linkedTopic(topic, linked)) {
        auto it = documents.find(key);
        if (it == documents.end()) {
            it = documents.emplace(key, linkedDocument(topic, linked)).first;
        }
        content.text = it->second.c_str();
        content.title = text(linked.title);
        return content;
    }
    if (topic == 19) {
        auto it = documents.find(key);
        if (it == documents.end()) {
            it = documents.emplace(key, passwordDocument()).first;
        }
        content.text = it->second.c_str();
        content.presentation = 1;
        return content;
    }
    content.text = text(simpleTopicText(topic));
    content.presentation = topic == 6 ? 1 : 0;
    return content;
}

} // namespace helper
