// The device list of a project with 500 cameras (400 in progress, 100 finished; names in Latin, German and
// Greek letters).
//
// Scrolling: the list's table scrolled by one screen per frame, its rows built from the project model by the
// list's cells (name, MAC address, status stripe, indicators). The baseline is the same table fed by a plain
// data source from a vector of ready-made texts into cells of two labels: what a list costs without the
// model lookups and the camera rows' own work. Both show the same rows; the lengths of the names shown over
// the first 200 frames are compared once. Goal: under 4 ms CPU per frame (the time per iteration;
// "frameShare" is the share of a 16.7 ms frame).
//
// Search as you type: a query typed key by key and deleted again, each step filtering the list (full case
// folding, the name, addresses and MAC address, the table's rows updated). The peer folds with ICU's
// u_strFoldCase and searches with the standard library, over the same texts, counting the matches only.
// The matches of every step are compared once.

#include "devicemanagement/device_list_controller.h"
#include "devicemanagement/device_list_search.h"
#include "support/peer_compare.h"
#include "support/project_model_fixture.h"
#include "ui/animation.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"

#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testing_support::fendra;

KV_BENCH_BASELINE("/Kelvara", "/PlainRows");
KV_BENCH_PEERS("/Kelvara", "/Icu");

constexpr int kListCameras = 500;
constexpr int kListFinished = 100;
constexpr UISize kListSize{320, 700};
constexpr int kListCheckedFrames = 200;
constexpr double kListFrameSeconds = 1.0 / 60.0;

std::u16string listBenchName(int i) {
    static const char16_t* const kStems[] = {u"Stra\u00DFe Nord ", u"Caf\u00E9 Terrasse ",
                                             u"\u039F\u0394\u039F\u03A3 ", u"Loading Bay ",
                                             u"\u00C4u\u00DFeres Tor "};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", (i * 7919) % 10007);
    return kStems[i % 5] + std::u16string(digits, digits + 4);
}

struct ListBenchFixture {
    ListBenchFixture() {
        std::unique_ptr<project::Project> saved = env.saveNewProject({});
        model = std::make_unique<model::ProjectModel>(saved, env.services, &host, nullptr);
        for (int i = 0; i < kListCameras; ++i) {
            model::DeviceData* device =
                model->createDevice(i < kListCameras - kListFinished ? model::ProjectModel::DK_Active
                                                                     : model::ProjectModel::DK_Completed,
                                    false);
            const std::u16string name = listBenchName(i);
            device->setCameraName(name.c_str(), model::DCV_StoredValue);
            const std::uint8_t mac[6] = {
                0x00, 0x07, 0x5F, 0x10, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
            device->setMacAddress(mac, model::DCV_StoredValue);
            const std::uint8_t address[4] = {10, 20, static_cast<std::uint8_t>(i >> 8),
                                             static_cast<std::uint8_t>(i)};
            std::uint32_t value = 0;
            std::memcpy(&value, address, 4);
            device->setIpAddress(value, model::DCV_StoredValue);
        }
        env.pump();
        model->setSortOrder(0);
        list = std::make_shared<DeviceListController>(*model);
        model->setDevicesDelegate(list.get());
        list->getView()->setSize(kListSize);
        list->getView()->updateLayout(false);
        env.pump();
    }
    ~ListBenchFixture() {
        model->setDevicesDelegate(nullptr);
        list.reset();
        model.reset();
    }

    ModelServices env;
    RecordingHost host;
    std::unique_ptr<model::ProjectModel> model;
    std::shared_ptr<DeviceListController> list;
};

ListBenchFixture& listFixture() {
    static ListBenchFixture instance;
    return instance;
}

// The next frame's offset: one screen further, back to the top after the end.
float listNextOffset(const ui::UITableView& table, float offset) {
    const float end = -(table.getContentSize().height - table.getSize().height);
    const float next = offset - table.getSize().height;
    return next < end ? 0.0f : next;
}

std::uint64_t listShownNameLengths(ui::UITableView& table,
                                   const std::function<std::size_t(int)>& nameLength) {
    std::uint64_t sum = 0;
    for (int r = table.firstVisibleRow(); r <= table.lastVisibleRow(); ++r) {
        if (table.visibleCellForRow(r) != nullptr) {
            sum += nameLength(r);
        }
    }
    return sum;
}

template<class NameLength>
void listScroll(benchmark::State& state, ui::UITableView& table, NameLength nameLength) {
    float offset = 0;
    for (int i = 0; i < 4; ++i) {
        offset = listNextOffset(table, offset);
        table.setContentOffset({0, offset}, false, true);
        table.updateLayout(false);
    }
    table.setContentOffset({0, 0}, false, true);
    offset = 0;
    std::uint64_t sum = 0;
    int frame = 0;
    for (auto _ : state) {
        offset = listNextOffset(table, offset);
        table.setContentOffset({0, offset}, false, true);
        table.updateLayout(false);
        if (frame < kListCheckedFrames) {
            sum += listShownNameLengths(table, nameLength);
        }
        if (++frame == kListCheckedFrames) {
            bench_support::checkSameResult(state, "names200", sum);
        }
    }
    state.counters["frameShare"] = benchmark::Counter(
        kListFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScrollKelvara(benchmark::State& state) {
    ListBenchFixture& f = listFixture();
    ui::UITableView& table = *f.list->getTableView();
    listScroll(state, table, [&f](int row) -> std::size_t {
        model::DeviceData* device = f.list->deviceAtRow(row);
        return device != nullptr
                   ? std::char_traits<char16_t>::length(device->getCameraName(model::DCV_StoredValue))
                   : 0;
    });
}

// A cell of two labels, for the plain rows.
class PlainCell final : public ui::UITableViewCell {
public:
    PlainCell() : ui::UITableViewCell({0, 0}, {200, 50}, UIRect{0, 0, 0, 0}) {
        name = std::make_shared<ui::UILabel>(math::vec2{20, 4}, UISize{135, 30}, u"");
        name->setFont(ui::kFontRegular, 16);
        addChild(name);
        mac = std::make_shared<ui::UILabel>(math::vec2{20, 25}, UISize{100, 25}, u"");
        mac->setFont(ui::kFontRegular, 12);
        addChild(mac);
    }

    std::shared_ptr<ui::UILabel> name;
    std::shared_ptr<ui::UILabel> mac;
};

// The plain rows: the texts of the same rows in a vector.
class PlainRows final : public ui::IUITableViewDataSource, public ui::IUITableViewDelegate {
public:
    struct Row {
        bool header = false;
        std::u16string name;
        std::u16string mac;
    };

    int numberOfRowsInSection(int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row, bool) override {
        std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(0);
        const Row& r = rows[static_cast<std::size_t>(row)];
        auto* plain = static_cast<PlainCell*>(cell.get());
        plain->name->setText(r.name.c_str());
        plain->mac->setText(r.mac.c_str());
        return cell;
    }
    std::shared_ptr<ui::UITableViewCell> createCell(int) override { return std::make_shared<PlainCell>(); }
    float heightForRow(int row) override {
        return rows[static_cast<std::size_t>(row)].header ? 40.0f : 50.0f;
    }

    std::vector<Row> rows;
};

void BM_ScrollPlainRows(benchmark::State& state) {
    ListBenchFixture& f = listFixture();
    PlainRows plain;
    const auto addGroup = [&plain](const char16_t* title, const auto& devices) {
        plain.rows.push_back({true, title, u""});
        for (const auto& device : devices) {
            const std::string mac = deviceListMacText(device->getMacAddress(model::DCV_StoredValue));
            plain.rows.push_back({false, device->getCameraName(model::DCV_StoredValue),
                                  std::u16string(mac.begin(), mac.end())});
        }
    };
    addGroup(u"In progress:", f.model->activeDevices());
    addGroup(u"Finished:", f.model->completedDevices());
    auto table = std::make_shared<ui::UITableView>(
        math::vec2{0, 0},
        UISize{kListSize.width, kListSize.height - DeviceListController::kSearchBandHeight});
    table->setDataSource(&plain);
    table->setDelegate(&plain);
    table->reloadData();
    table->updateLayout(false);
    listScroll(state, *table, [&plain](int row) -> std::size_t {
        const PlainRows::Row& r = plain.rows[static_cast<std::size_t>(row)];
        return r.header ? 0 : r.name.size();
    });
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
}

// ---- search as you type

const std::vector<std::u16string>& listQueries() {
    static const std::vector<std::u16string> queries = [] {
        std::vector<std::u16string> steps;
        for (const std::u16string& word :
             {std::u16string(u"STRASSE N"), std::u16string(u"\u03BF\u03B4\u03BF\u03C2 0"),
              std::u16string(u"caf\u00C9"), std::u16string(u"00-07-5f-10-01")}) {
            for (std::size_t n = 1; n <= word.size(); ++n) {
                steps.push_back(word.substr(0, n));
            }
            for (std::size_t n = word.size(); n-- > 0;) {
                steps.push_back(word.substr(0, n));
            }
        }
        return steps;
    }();
    return queries;
}

void BM_SearchKelvara(benchmark::State& state) {
    ListBenchFixture& f = listFixture();
    std::uint64_t matches = 0;
    bool checked = false;
    for (auto _ : state) {
        matches = 0;
        for (const std::u16string& query : listQueries()) {
            f.list->searchTextChanged(utils::InlineWString<64>(query.c_str()), false);
            // The header rows stay.
            matches += static_cast<std::uint64_t>(f.list->numberOfRowsInSection(0) - 2);
        }
        // The table's row animations end between rounds, as frames would end them.
        state.PauseTiming();
        ui::UIAnimation::manager().stopAllAnimations();
        state.ResumeTiming();
        if (!checked) {
            checked = true;
            bench_support::checkSameResult(state, "matches", matches);
        }
    }
    f.list->searchTextChanged(utils::InlineWString<64>(u""), false);
    state.counters["keystrokes"] = static_cast<double>(listQueries().size());
}

std::u16string listIcuFold(const std::u16string& text) {
    std::u16string folded(text.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), text.data(),
                                         static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    folded.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return folded;
}

std::u16string listIcuAscii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

void BM_SearchIcu(benchmark::State& state) {
    ListBenchFixture& f = listFixture();
    std::vector<model::DeviceData*> devices;
    for (const auto& d : f.model->activeDevices()) {
        devices.push_back(d.get());
    }
    for (const auto& d : f.model->completedDevices()) {
        devices.push_back(d.get());
    }
    std::uint64_t matches = 0;
    bool checked = false;
    for (auto _ : state) {
        matches = 0;
        for (const std::u16string& query : listQueries()) {
            const std::u16string folded = listIcuFold(query);
            for (model::DeviceData* device : devices) {
                if (folded.empty()) {
                    ++matches;
                    continue;
                }
                const std::u16string name = listIcuFold(device->getCameraName(model::DCV_StoredValue));
                const std::u16string ip =
                    listIcuAscii(deviceListIpv4Text(device->getIpAddress(model::DCV_StoredValue)));
                const std::u16string mac = listIcuFold(
                    listIcuAscii(deviceListMacText(device->getMacAddress(model::DCV_StoredValue))));
                if (name.find(folded) != std::u16string::npos || ip.find(folded) != std::u16string::npos ||
                    mac.find(folded) != std::u16string::npos) {
                    ++matches;
                }
            }
        }
        if (!checked) {
            checked = true;
            bench_support::checkSameResult(state, "matches", matches);
        }
    }
    state.counters["keystrokes"] = static_cast<double>(listQueries().size());
}

} // namespace

BENCHMARK(BM_ScrollKelvara)->Name("DeviceList500Scroll/Kelvara")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ScrollPlainRows)
    ->Name("DeviceList500Scroll/PlainRows")
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);
BENCHMARK(BM_SearchKelvara)->Name("DeviceList500Search/Kelvara")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SearchIcu)->Name("DeviceList500Search/Icu")->Unit(benchmark::kMillisecond)->MinTime(0.5);
