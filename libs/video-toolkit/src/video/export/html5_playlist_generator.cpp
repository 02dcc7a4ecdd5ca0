// The player page generator: batches of exports, and the page written from the template with rapidxml.
#include "video/export/html5_playlist_generator.h"

#include "io/file.h"
#include "sys/uuid.h"
#include "utils/unicode.h"
#include "video/device.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace video {

namespace playerpage {

using Node = rapidxml::xml_node<char>;
using Document = rapidxml::xml_document<char>;

constexpr uint32_t kDeviceNameUnits = 64;
constexpr uint32_t kTimeUnits = 128;

struct PlayerPageVideo {
    ExportHandle handle = kInvalidExportHandle;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t fileCount = 0;
    sys::uuid_t deviceId = {};
    std::string fileBaseName;
    std::string path;
    std::u16string deviceName;
    bool dewarpable = false;
    float radius = 0;
    float offsetX = 0;
    float offsetY = 0;
    int8_t mounting = 0;
};

struct PlayerPageBatch {
    bool awaitingFirstVideo = true;
    uint64_t pendingCount = 0;
    uint8_t batchKey[kExportBatchKeySize] = {};
    std::string folder;
    std::string pagePath;
    std::vector<ExportHandle> handles;
    std::vector<PlayerPageVideo> videos;
};

bool hasAttribute(const Node* node, const char* name, const char* value) {
    const rapidxml::xml_attribute<char>* attribute = node->first_attribute(name);
    return attribute != nullptr && std::strcmp(attribute->value(), value) == 0;
}

// The first element in document order from `node` on (the element, its descendants, then its following
// siblings) named `name` whose attribute `attribute` has `value`.
Node* findElement(Node* node, const char* name, const char* attribute, const char* value) {
    for (; node != nullptr; node = node->next_sibling()) {
        if (node->type() == rapidxml::node_element && std::strcmp(node->name(), name) == 0 &&
            hasAttribute(node, attribute, value)) {
            return node;
        }
        if (Node* found = findElement(node->first_node(), name, attribute, value)) {
            return found;
        }
    }
    return nullptr;
}

// Names are shown as 8-bit text: every unit outside ASCII becomes '?'.
std::string asciiName(const std::u16string& name) {
    std::string out;
    for (char16_t unit : name) {
        out.push_back(unit < 128 ? char(unit) : '?');
    }
    return out;
}

bool readTemplate(const char* path, std::vector<char>& text) {
    std::FILE* file = io::fileOpen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.insert(text.end(), chunk, chunk + got);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    text.push_back('\0');
    return ok;
}

// The export's files the page lists, relative to the page: those its ".m3u" playlist names, in its order,
// since the writer lists a file there only once it is complete (a file cut short by a full disk has no
// index and cannot be played). Without a playlist, every file the export numbered.
std::vector<std::string> playableFiles(const std::string& folder, const PlayerPageVideo& video) {
    std::vector<std::string> files;
    const size_t slash = video.path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : video.path.substr(0, slash + 1);
    if (std::FILE* playlist = io::fileOpen((folder + "/" + video.path + ".m3u").c_str(), "rb")) {
        char line[512];
        while (std::fgets(line, sizeof line, playlist) != nullptr) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
                name.pop_back();
            }
            if (!name.empty() && name[0] != '#') {
                files.push_back(directory + name);
            }
        }
        std::fclose(playlist);
        return files;
    }
    files.push_back(video.path + ".mp4");
    for (uint32_t i = 1; i < video.fileCount; ++i) {
        files.push_back(video.path + "_" + std::to_string(i) + ".mp4");
    }
    return files;
}

} // namespace playerpage

using playerpage::Document;
using playerpage::Node;
using playerpage::PlayerPageBatch;
using playerpage::PlayerPageVideo;

class LocalExport_Html5PlaylistGeneratorImpl final : public LocalExport_Html5PlaylistGenerator {
public:
    LocalExport_Html5PlaylistGeneratorImpl(utils::IHeap* heap, ExportTimeFormatter formatter, void* user)
        : LocalExport_Html5PlaylistGenerator(heap), formatter_(formatter), formatterUser_(user) {}

    void handleExportEvent(const ExportEvent& event) override;

private:
    PlayerPageBatch& batchOf(const uint8_t key[kExportBatchKeySize]);
    void onStatus(const ExportJobStatus& status);
    void completeExport(PlayerPageBatch& batch, const ExportJobStatus& status);
    void dropExport(ExportHandle handle);
    void generate(PlayerPageBatch& batch);
    bool buildPage(Document& document, const PlayerPageBatch& batch);
    Node* cameraGroup(Document& document, Node* cameraList, const PlayerPageVideo& video);
    Node* copyElement(Document& document, const Node* source, const PlayerPageVideo& video,
                      const std::vector<std::string>& files);
    bool substitute(Document& document, Node* copy, const rapidxml::xml_attribute<char>* attribute,
                    const PlayerPageVideo& video);
    const char* formatTime(Document& document, uint32_t seconds);
    static void addFileList(Document& document, Node* videoElement, const std::vector<std::string>& files);

    ExportTimeFormatter formatter_;
    void* formatterUser_;
    std::vector<PlayerPageBatch> batches_;
    std::string templatePath_;
};

LocalExport_Html5PlaylistGenerator*
createHtml5PlaylistGenerator(utils::IHeap* heap, ExportTimeFormatter formatter, void* formatterUser) {
    return utils::createHeapObject<LocalExport_Html5PlaylistGeneratorImpl>(heap, formatter, formatterUser);
}

void LocalExport_Html5PlaylistGeneratorImpl::handleExportEvent(const ExportEvent& event) {
    switch (event.kind) {
    case ExportEvent::StatusChanged:
        if (event.status != nullptr) {
            onStatus(*event.status);
        }
        break;
    case ExportEvent::Batch: {
        PlayerPageBatch& batch = batchOf(event.batchKey);
        if (event.batchEvent == 0) {
            batch.folder += event.folder != nullptr ? event.folder : "";
            const size_t slash = batch.folder.rfind('/');
            batch.folder.resize(slash == std::string::npos ? 0 : slash);
            batch.pagePath = batch.folder + "/Video-Player.html";
            templatePath_ = event.templatePath != nullptr ? event.templatePath : "";
        } else if (event.batchEvent == 1) {
            batch.pendingCount = event.value;
        }
        break;
    }
    case ExportEvent::Removed:
        dropExport(ExportHandle(event.value));
        break;
    case ExportEvent::Reset:
        batches_.clear();
        break;
    default:
        break;
    }
}

PlayerPageBatch& LocalExport_Html5PlaylistGeneratorImpl::batchOf(const uint8_t key[kExportBatchKeySize]) {
    for (PlayerPageBatch& batch : batches_) {
        if (std::memcmp(batch.batchKey, key, kExportBatchKeySize) == 0) {
            return batch;
        }
    }
    batches_.emplace_back();
    std::memcpy(batches_.back().batchKey, key, kExportBatchKeySize);
    return batches_.back();
}

void LocalExport_Html5PlaylistGeneratorImpl::onStatus(const ExportJobStatus& status) {
    PlayerPageBatch& batch = batchOf(status.batchKey);
    if (status.source != 1) {
        return;
    }
    switch (status.state) {
    case ES_Queued:
        if (std::find(batch.handles.begin(), batch.handles.end(), status.handle) == batch.handles.end()) {
            batch.handles.push_back(status.handle);
            batch.videos.emplace_back();
        }
        break;
    case ES_Finished:
        completeExport(batch, status);
        break;
    case ES_Failed:
        // An export held for resuming may still finish: it stays on the page's list until it is removed.
        if ((status.flags & ExportJobStatus::kFlagResumable) == 0) {
            dropExport(status.handle);
        }
        break;
    case ES_None:
    case ES_Cancelled:
        dropExport(status.handle);
        break;
    default:
        break;
    }
}

void LocalExport_Html5PlaylistGeneratorImpl::completeExport(PlayerPageBatch& batch,
                                                            const ExportJobStatus& status) {
    auto it = std::find(batch.handles.begin(), batch.handles.end(), status.handle);
    if (it != batch.handles.end()) {
        PlayerPageVideo& video = batch.videos[size_t(it - batch.handles.begin())];
        video = PlayerPageVideo();
        if (status.device != nullptr && status.device->getName() != nullptr) {
            video.deviceName = status.device->getName();
            video.deviceName.resize(std::min<size_t>(video.deviceName.size(), playerpage::kDeviceNameUnits));
        }
        video.handle = status.handle;
        video.fileCount = status.fileCount;
        video.deviceId = status.deviceId;
        video.startTime = status.startTime;
        video.endTime = status.endTime;
        video.fileBaseName = status.fileBaseName;
        video.path = "videos/" + video.fileBaseName;
        if (status.fisheye.valid != 0) {
            video.dewarpable = true;
            video.mounting = int8_t(status.fisheye.mounting);
            video.offsetX = status.fisheye.offsetX;
            video.offsetY = status.fisheye.offsetY;
            video.radius = status.fisheye.radius;
        }
    }
    const uint64_t before = batch.pendingCount--;
    batch.awaitingFirstVideo = false;
    if (before == 1) {
        generate(batch);
    }
}

void LocalExport_Html5PlaylistGeneratorImpl::dropExport(ExportHandle handle) {
    for (PlayerPageBatch& batch : batches_) {
        auto it = std::find(batch.handles.begin(), batch.handles.end(), handle);
        if (it == batch.handles.end()) {
            continue;
        }
        const size_t index = size_t(it - batch.handles.begin());
        batch.handles[index] = batch.handles.back();
        batch.handles.pop_back();
        batch.videos[index] = std::move(batch.videos.back());
        batch.videos.pop_back();
        const uint64_t before = batch.pendingCount--;
        if (before == 1 && !batch.awaitingFirstVideo) {
            generate(batch);
        }
        return;
    }
}

// The page is written when the template can be read and holds both required elements; the batch goes
// once its page is written.
void LocalExport_Html5PlaylistGeneratorImpl::generate(PlayerPageBatch& batch) {
    std::vector<char> text;
    if (!playerpage::readTemplate(templatePath_.c_str(), text)) {
        return;
    }
    Document document;
    char* start = text.data();
    if (text.size() >= 4 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
    }
    try {
        // The document type and every text of the template (also text between elements) stay on the page.
        document.parse<rapidxml::parse_doctype_node>(start);
    } catch (const rapidxml::parse_error&) {
        return;
    }
    if (!buildPage(document, batch)) {
        return;
    }
    std::string page;
    rapidxml::print(std::back_inserter(page), document);
    std::FILE* file = io::fileOpen(batch.pagePath.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    std::fwrite(page.data(), 1, page.size(), file);
    std::fclose(file);
    const size_t index = size_t(&batch - batches_.data());
    if (index + 1 != batches_.size()) {
        batches_[index] = std::move(batches_.back());
    }
    batches_.pop_back();
}

bool LocalExport_Html5PlaylistGeneratorImpl::buildPage(Document& document, const PlayerPageBatch& batch) {
    Node* videoTemplate = playerpage::findElement(document.first_node(), "div", "id", "tarsel_tag");
    Node* cameraList = playerpage::findElement(document.first_node(), "div", "class", "cameraList");
    if (videoTemplate == nullptr || cameraList == nullptr || videoTemplate->parent() == nullptr) {
        return false;
    }
    // The elements that follow the template are taken before any group is added, so that a group appended
    // under the same parent is never copied itself.
    std::vector<const Node*> following;
    for (Node* next = videoTemplate->next_sibling(); next != nullptr; next = next->next_sibling()) {
        following.push_back(next);
    }
    for (const PlayerPageVideo& video : batch.videos) {
        const std::vector<std::string> files = playerpage::playableFiles(batch.folder, video);
        Node* group = cameraGroup(document, cameraList, video);
        group->append_node(copyElement(document, videoTemplate, video, files));
        for (const Node* next : following) {
            group->append_node(copyElement(document, next, video, files));
        }
    }
    videoTemplate->parent()->remove_node(videoTemplate);
    return true;
}

Node* LocalExport_Html5PlaylistGeneratorImpl::cameraGroup(Document& document, Node* cameraList,
                                                          const PlayerPageVideo& video) {
    char id[40] = {};
    sys::formatUUID(id, video.deviceId, 0);
    if (std::strcmp(cameraList->name(), "div") == 0 && playerpage::hasAttribute(cameraList, "id", id)) {
        return cameraList;
    }
    if (Node* found = playerpage::findElement(cameraList->first_node(), "div", "id", id)) {
        return found;
    }
    if (Node* found = playerpage::findElement(cameraList->next_sibling(), "div", "id", id)) {
        return found;
    }
    Node* group = document.allocate_node(rapidxml::node_element, "div");
    group->append_attribute(document.allocate_attribute("class", "variableWidth cameraContainer"));
    group->append_attribute(document.allocate_attribute("id", document.allocate_string(id)));
    // An element without text would be written in its empty form, which HTML reads as an open element.
    std::string name = playerpage::asciiName(video.deviceName);
    if (name.empty()) {
        name = id;
    }
    Node* title =
        document.allocate_node(rapidxml::node_element, "div", document.allocate_string(name.c_str()));
    title->append_attribute(document.allocate_attribute("class", "variableWidth cameraName"));
    group->append_node(title);
    cameraList->append_node(group);
    return group;
}

Node* LocalExport_Html5PlaylistGeneratorImpl::copyElement(Document& document, const Node* source,
                                                          const PlayerPageVideo& video,
                                                          const std::vector<std::string>& files) {
    Node* copy = document.allocate_node(source->type(), source->name(), source->value(), source->name_size(),
                                        source->value_size());
    bool textReplaced = false;
    for (auto* attribute = source->first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute()) {
        textReplaced |= substitute(document, copy, attribute, video);
    }
    for (const Node* child = source->first_node(); child != nullptr; child = child->next_sibling()) {
        // A replaced text takes the place of the template's own.
        if (textReplaced && child->type() == rapidxml::node_data) {
            continue;
        }
        copy->append_node(copyElement(document, child, video, files));
    }
    if (copy->type() == rapidxml::node_element && std::strcmp(copy->name(), "video") == 0) {
        addFileList(document, copy, files);
    }
    return copy;
}

// The first rule that applies: markers in the value fill the element's text; fisheye attributes take the
// video's parameters when it has them. The attribute itself is always copied. True when the element's text
// was replaced.
bool LocalExport_Html5PlaylistGeneratorImpl::substitute(Document& document, Node* copy,
                                                        const rapidxml::xml_attribute<char>* attribute,
                                                        const PlayerPageVideo& video) {
    const char* value = attribute->value();
    const std::string name(attribute->name(), attribute->name_size());
    char number[64] = {};
    bool textReplaced = false;
    if (std::strstr(value, "videoNameValue") != nullptr) {
        copy->value(document.allocate_string(video.fileBaseName.c_str()));
        textReplaced = true;
    } else if (std::strstr(value, "videoStartTimeValue") != nullptr) {
        copy->value(formatTime(document, video.startTime));
        textReplaced = true;
    } else if (std::strstr(value, "videoEndTimeValue") != nullptr) {
        copy->value(formatTime(document, video.endTime));
        textReplaced = true;
    } else if (video.dewarpable && name.find("data-dewarpable") != std::string::npos) {
        value = "true";
    } else if (video.dewarpable && name.find("data-mounting") != std::string::npos) {
        std::snprintf(number, sizeof number, "%d", int(video.mounting));
        value = number;
    } else if (video.dewarpable && name.find("data-radius") != std::string::npos) {
        std::snprintf(number, sizeof number, "%f", double(video.radius));
        value = number;
    } else if (video.dewarpable && name.find("data-offsetX") != std::string::npos) {
        std::snprintf(number, sizeof number, "%f", double(video.offsetX));
        value = number;
    } else if (video.dewarpable && name.find("data-offsetY") != std::string::npos) {
        std::snprintf(number, sizeof number, "%f", double(video.offsetY));
        value = number;
    }
    copy->append_attribute(
        document.allocate_attribute(document.allocate_string(name.c_str()), document.allocate_string(value)));
    return textReplaced;
}

const char* LocalExport_Html5PlaylistGeneratorImpl::formatTime(Document& document, uint32_t seconds) {
    if (formatter_ == nullptr) {
        return "";
    }
    char16_t wide[playerpage::kTimeUnits] = {};
    formatter_(formatterUser_, seconds, wide, playerpage::kTimeUnits);
    size_t units = 0;
    while (units < playerpage::kTimeUnits - 1 && wide[units] != 0) {
        ++units;
    }
    char text[playerpage::kTimeUnits + 1] = {};
    const size_t written =
        utils::convertUtf16ToUtf8(wide, units * sizeof(char16_t), text, playerpage::kTimeUnits);
    text[written] = '\0';
    return document.allocate_string(text);
}

void LocalExport_Html5PlaylistGeneratorImpl::addFileList(Document& document, Node* videoElement,
                                                         const std::vector<std::string>& files) {
    Node* list = document.allocate_node(rapidxml::node_element, "ul");
    list->append_attribute(document.allocate_attribute("style", "hidden"));
    for (const std::string& file : files) {
        list->append_node(
            document.allocate_node(rapidxml::node_element, "li", document.allocate_string(file.c_str())));
    }
    videoElement->append_node(list);
}

} // namespace video
