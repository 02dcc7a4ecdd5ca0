// Adding cameras: the network scan list taking 1,000 and 5,000 scan replies one by one (against a sorted
// multimap with a MAC index holding the same order), reading a camera label from a 350 x 350 luminance
// crop through the decoder service (against zxing-cpp's own reader on the same crop), and reading a 2 MiB
// device import file (against splitting the same file into lines and cells with the standard library).

#include "devicemanagement/adding/csv_device_import.h"
#include "devicemanagement/adding/qr_code_decoder.h"
#include "siteselection/network_scan_data_provider.h"
#include "support/peer_compare.h"
#include "sys/task_queue.h"
#include "video/device_info.h"

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

KV_BENCH_PEERS("Ours", "Peer");

// ---- scan list

std::vector<cfg::DiscoveredDevice> addingBenchReplies(int count) {
    std::vector<cfg::DiscoveredDevice> replies(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        cfg::DiscoveredDevice& d = replies[static_cast<std::size_t>(i)];
        d = {};
        std::snprintf(d.unitName, sizeof d.unitName, "Camera %d", (i * 7919) % count);
        std::snprintf(d.displayName, sizeof d.displayName, "DOME 7000");
        const std::uint8_t mac[6] = {0x00,
                                     0x07,
                                     0x5F,
                                     static_cast<std::uint8_t>(i >> 16),
                                     static_cast<std::uint8_t>(i >> 8),
                                     static_cast<std::uint8_t>(i)};
        std::memcpy(d.mac, mac, 6);
        d.ipv4[0] = 10;
        d.ipv4[2] = static_cast<std::uint8_t>(i >> 8);
        d.ipv4[3] = static_cast<std::uint8_t>(i);
        d.httpPort = 80;
        d.httpsPort = 443;
        d.capabilities.kind = i % 10 == 0 ? video::kDeviceKindRecorder : video::kDeviceKindCamera;
    }
    return replies;
}

std::string addingBenchMacOrder(const std::vector<const std::uint8_t*>& macs) {
    std::string order;
    for (const std::uint8_t* mac : macs) {
        order.append(reinterpret_cast<const char*>(mac), 6);
    }
    return order;
}

void BM_ScanListInsert_Ours(benchmark::State& state) {
    const auto replies = addingBenchReplies(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        siteselection::NetworkScanDataProvider provider(nullptr, nullptr, nullptr, false, 0, 0);
        for (std::size_t i = 0; i < replies.size(); ++i) {
            provider.addDiscoveredDevices(replies.data(), static_cast<int>(i + 1), static_cast<int>(i));
        }
        state.PauseTiming();
        std::vector<const std::uint8_t*> macs;
        for (int index : provider.visibleRows()) {
            macs.push_back(provider.items()[static_cast<std::size_t>(index)]->device.mac);
        }
        bench_support::checkSameResult(state, "scan/" + std::to_string(state.range(0)),
                                       addingBenchMacOrder(macs));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanListInsert_Ours)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ScanListInsert_Peer(benchmark::State& state) {
    const auto replies = addingBenchReplies(static_cast<int>(state.range(0)));
    // Higher priority first, then shorter names, then by units; equal keys newest first.
    using Key = std::tuple<int, std::size_t, std::u16string>;
    for (auto _ : state) {
        std::multimap<Key, const cfg::DiscoveredDevice*> rows;
        std::unordered_map<std::string, const cfg::DiscoveredDevice*> byMac;
        for (const cfg::DiscoveredDevice& reply : replies) {
            const std::string mac(reinterpret_cast<const char*>(reply.mac), 6);
            if (!byMac.emplace(mac, &reply).second) {
                continue;
            }
            const int kind = siteselection::networkScanDeviceKind(reply);
            std::u16string name(reply.unitName, reply.unitName + std::strlen(reply.unitName));
            Key key{-static_cast<int>(siteselection::networkScanSortPriority(kind)), name.size(),
                    std::move(name)};
            rows.emplace_hint(rows.lower_bound(key), std::move(key), &reply);
        }
        state.PauseTiming();
        std::vector<const std::uint8_t*> macs;
        for (const auto& row : rows) {
            macs.push_back(row.second->mac);
        }
        bench_support::checkSameResult(state, "scan/" + std::to_string(state.range(0)),
                                       addingBenchMacOrder(macs));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanListInsert_Peer)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// ---- label codes

std::vector<std::uint8_t> addingBenchCrop() {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0);
    const ZXing::BitMatrix modules =
        writer.encode(std::string("MAC:00075FABCD01 SN:123456789012345678 WLAN:12345678901234567890"), 0, 0);
    std::vector<std::uint8_t> crop(350 * 350, 230);
    const int scale = 280 / modules.width();
    const int offset = (350 - modules.width() * scale) / 2;
    for (int y = 0; y < modules.height() * scale; ++y) {
        for (int x = 0; x < modules.width() * scale; ++x) {
            if (modules.get(x / scale, y / scale)) {
                crop[static_cast<std::size_t>((y + offset) * 350 + x + offset)] = 20;
            }
        }
    }
    return crop;
}

struct AddingBenchResults {
    std::string text;
    int count = 0;
    static void callback(void* context, const devicemanagement::QrCodeResult& result) {
        auto* self = static_cast<AddingBenchResults*>(context);
        self->text = result.status == devicemanagement::QrCodeStatus::Read ? result.text : "";
        ++self->count;
    }
};

// The waiting main thread backs off between its looks at the queue, as the program's does between frames: a
// tight loop would hold the queue's lock and the processor core that the decoder thread needs.
void addingBenchPause() {
    for (int i = 0; i < 32; ++i) {
        __builtin_ia32_pause();
    }
}

void BM_QrDecode350_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t> crop = addingBenchCrop();
    sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(nullptr, 1 << 20, 512, nullptr);
    devicemanagement::QrCodeDecoder* decoder = devicemanagement::createQrCodeDecoder(nullptr, queue);
    AddingBenchResults results;
    decoder->subscribe(&AddingBenchResults::callback, &results);
    for (auto _ : state) {
        std::uint8_t* buffer = nullptr;
        while ((buffer = decoder->acquireInputBuffer(350, 350)) == nullptr) {
            addingBenchPause();
        }
        std::memcpy(buffer, crop.data(), crop.size());
        const int before = results.count;
        decoder->submitInputBuffer();
        while (results.count == before) {
            queue->execute(-1);
            addingBenchPause();
        }
    }
    bench_support::checkSameResult(state, "qr/350", results.text);
    devicemanagement::destroyQrCodeDecoder(decoder);
    sys::destroyTaskQueueManaged(queue);
}
BENCHMARK(BM_QrDecode350_Ours)->Unit(benchmark::kMillisecond);

void BM_QrDecode350_Peer(benchmark::State& state) {
    const std::vector<std::uint8_t> crop = addingBenchCrop();
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    std::string text;
    for (auto _ : state) {
        const ZXing::Result result =
            ZXing::ReadBarcode(ZXing::ImageView(crop.data(), 350, 350, ZXing::ImageFormat::Lum), hints);
        text = result.isValid() ? result.text() : "";
        benchmark::DoNotOptimize(text);
    }
    bench_support::checkSameResult(state, "qr/350", text);
}
BENCHMARK(BM_QrDecode350_Peer)->Unit(benchmark::kMillisecond);

// ---- device import

class AddingBenchTarget final : public devicemanagement::ICsvImportTarget {
public:
    std::size_t remainingDeviceCapacity() const override { return 500; }
    bool hasDeviceWithMac(const std::uint8_t*) const override { return false; }
};

// 600 lines of 16 cells filling 2 MiB: long info texts make up the size.
std::string addingBenchImportFile() {
    const std::string path = "/tmp/kv_adding_bench_" + std::to_string(getpid()) + ".txt";
    std::string text =
        "\xEF\xBB\xBF[name]\t[productname]\t[ctn]\t[serialnumber]\t[fwversion]\t[info]\t[mac]\t"
        "[password:service]\t[password:user]\t[password:live]\t[dhcp]\t[ip]\t[subnet]\t[gateway]\t"
        "[timeserver]\t[dns]\r\n";
    const std::size_t rowBytes = (2097152 - text.size()) / 599;
    for (int i = 0; i < 599; ++i) {
        char row[256];
        std::snprintf(
            row, sizeof row,
            "Camera %d\tDOME 7000\tNDE-7000\t123456789012345678\t7.10.42\t\t00:07:5F:00:%02X:%02X\t"
            "Secret-123\tUser-1234\tLive-1234\tfalse\t10.0.%d.%d\t255.255.0.0\t10.0.0.1\tpool.ntp.org\t"
            "10.0.0.2\r\n",
            i, i >> 8, i & 255, i >> 8, i % 250 + 1);
        std::string line = row;
        const std::size_t info = line.find("\t\t00:07");
        line.insert(info + 1, std::string(rowBytes - line.size(), 'i'));
        text += line;
    }
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_Import2MiB_Ours(benchmark::State& state) {
    const std::string path = addingBenchImportFile();
    AddingBenchTarget target;
    devicemanagement::CsvDeviceImportReader reader(target);
    for (auto _ : state) {
        reader.readFile(path);
        benchmark::DoNotOptimize(reader.result().entries.data());
    }
    bench_support::checkSameResult(state, "import/2MiB",
                                   static_cast<std::uint64_t>(reader.result().entries.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_Import2MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_Import2MiB_Peer(benchmark::State& state) {
    const std::string path = addingBenchImportFile();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        std::vector<std::vector<std::string>> cells;
        std::string line;
        while (std::getline(content, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::vector<std::string> row;
            std::stringstream split(line);
            std::string cell;
            while (std::getline(split, cell, '\t')) {
                row.push_back(cell);
            }
            cells.push_back(std::move(row));
        }
        // Rows below the title, up to the camera limit.
        rows = std::min<std::uint64_t>(cells.size() - 1, 500);
        benchmark::DoNotOptimize(cells.data());
    }
    bench_support::checkSameResult(state, "import/2MiB", rows);
    std::remove(path.c_str());
}
BENCHMARK(BM_Import2MiB_Peer)->Unit(benchmark::kMillisecond);

} // namespace
