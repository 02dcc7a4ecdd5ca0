// Loading a 2 MB tab-separated device list (UTF-8 with its mark, CR LF line ends) from a file.

#include "io/csv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string writeSampleFile() {
    const std::string path = "/tmp/kv_csv_bench_" + std::to_string(getpid()) + ".tsv";
    std::string text = "\xEF\xBB\xBF[Name]\t[IP]\t[Subnet]\t[Gateway]\t[PWD_Serv]\t[Comment]\r\n";
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i) {
        text += "Camera " + std::to_string(i) + "\t10.1." + std::to_string(i / 250 % 256) + "." +
                std::to_string(i % 250) + "\t255.255.0.0\t10.1.0.1\tsecret" + std::to_string(i % 97) +
                "\t\"north side, level 2\"\r\n";
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return path;
}

void BM_LoadTabSeparated2MB(benchmark::State& state) {
    const std::string path = writeSampleFile();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        io::FileRWStream stream(std::fopen(path.c_str(), "rb"), true);
        io::CsvDocument document;
        if (io::loadCsv(stream, io::cs_tab, nullptr, &document) != io::kCsvSuccess) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(document.fieldCount());
        bytes += static_cast<std::int64_t>(document.buffer.size());
    }
    state.SetBytesProcessed(bytes);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadTabSeparated2MB);

} // namespace
