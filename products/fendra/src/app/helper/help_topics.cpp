#include "helper/help_topics.h"

#include "ui/localized_strings.h"

#include <cstdio>
#include <map>
#include <optional>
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

struct LinkedTopic {
    ui::TextId title;
    ui::TextId first;
    ui::TextId second;
    uint32_t article;
};

bool linkedTopic(int32_t topic, LinkedTopic& out) {
    switch (topic) {
    case 12:
        out = {ui::TextId::ImportTabSeparatedTextFileAdd, ui::TextId::PrepareFileExcelSaveExportFormat,
               ui::TextId::DetailedHowArticleCheckOutOur, kImportArticle};
        return true;
    case 16:
        out = {ui::TextId::ScanWlanCamerasAddThemProject, ui::TextId::CamerasVarnethWlanSeriesSetUp,
               ui::TextId::UseSupportCommunityLinkFind, kWlanArticle};
        return true;
    case 22:
        out = {ui::TextId::PortableInstallationTool, ui::TextId::PortableInstallationToolVarneth,
               ui::TextId::UseSupportCommunityLinkFindPortableInstallation, kToolArticle};
        return true;
    case 23:
        out = {ui::TextId::ApplyCameraSettings, ui::TextId::ConfigureInstallationToolMatch,
               ui::TextId::UseSupportCommunityLinkFindPortableInstallation, kToolArticle};
        return true;
    case 24:
        out = {ui::TextId::ApplyProjectDefaults, ui::TextId::ConfigureInstallationToolMatchDefaultNetwork,
               ui::TextId::UseSupportCommunityLinkFindPortableInstallation, kToolArticle};
        return true;
    case 25:
        out = {ui::TextId::ApplyCustomSettings, ui::TextId::ConfigureInstallationToolMatchCustomNetwork,
               ui::TextId::UseSupportCommunityLinkFindPortableInstallation, kToolArticle};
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
    doc += ui::localized(t.title);
    doc += u"\n";
    doc += ui::localized(t.first);
    doc += u"\n";
    doc += ui::localized(t.second);
    doc += u"\n[";
    doc += ui::localized(ui::TextId::SupportCommunity);
    doc += u"\uE181](";
    doc += supportArticleUrl(t.article);
    doc += u")";
    return doc;
}

std::u16string passwordDocument() {
    std::u16string doc = u"[rev]: # (1)## ";
    doc += ui::localized(ui::TextId::PasswordRequirements);
    doc += u"\n";
    doc += ui::localized(ui::TextId::ValidPasswordNeedsSatisfy);
    doc += u"\n";
    for (ui::TextId id : {ui::TextId::Text8To43CharactersLong, ui::TextId::IncludeAtLeast1LowerCaseLetterAZ,
                          ui::TextId::IncludeAtLeast1UpperCaseLetterAZ, ui::TextId::IncludeAtLeast1Digit09}) {
        doc += u"- ";
        doc += ui::localized(id);
        doc += u"\n";
    }
    doc += u"  - ";
    doc += ui::localized(ui::TextId::IncludeAtLeast1SpecialCharacter);
    doc += u"\n";
    return doc;
}

// The text of a topic without a document of its own; none for the topics that have one.
ui::TextId simpleTopicText(int32_t topic) {
    static const std::optional<ui::TextId> kTexts[] = {ui::TextId::CommissionSingleCamerasVia,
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
                                                       std::nullopt,
                                                       ui::TextId::AddNewCameraEntryProjectList,
                                                       ui::TextId::ScanOneMoreQrCodesAdd,
                                                       ui::TextId::ScanNetworkAddSelectedCameras,
                                                       std::nullopt,
                                                       ui::TextId::EnterIpAddressOnlineCameraAdd,
                                                       ui::TextId::TypeFragmentsCameraNameMacAddress,
                                                       std::nullopt,
                                                       ui::TextId::AcceptChanges,
                                                       ui::TextId::RevertChanges};
    if (topic < 0 || topic >= static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0])) {
        return ui::TextId::HelpContentItemNotFound;
    }
    return kTexts[topic].value_or(ui::TextId::HelpContentItemNotFound);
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
        content.title = ui::localized(linked.title);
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
    content.text = ui::localized(simpleTopicText(topic));
    content.presentation = topic == 6 ? 1 : 0;
    return content;
}

} // namespace helper
