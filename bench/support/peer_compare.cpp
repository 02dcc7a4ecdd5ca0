#include "support/peer_compare.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

namespace {

struct Pair {
    std::string ours;
    std::string other;
    PeerRegistration::Kind kind;
};

struct Registry {
    std::vector<Pair> pairs;
    std::mutex resultsMutex;
    std::map<std::string, std::string> results;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Prints the console report as usual and keeps each run's time for the table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the run; without, the single run does.
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "%s failed: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
                failed_ = true;
                continue;
            }
            if (run.iterations <= 0) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printTable(PeerRegistration::Kind::Peer, "comparison (peer time / our time; > 1: ours faster)");
        printTable(PeerRegistration::Kind::Baseline,
                   "ours against ours (baseline time / measured time; > 1: measured faster)");
        std::fflush(stdout);
    }
    bool failed() const { return failed_; }

private:
    void printTable(PeerRegistration::Kind kind, const char* heading) const {
        bool header = false;
        for (const auto& [name, ourTime] : times_) {
            for (const Pair& pair : registry().pairs) {
                const size_t at = pair.kind == kind ? name.find(pair.ours) : std::string::npos;
                if (at == std::string::npos) {
                    continue;
                }
                std::string otherName = name;
                otherName.replace(at, pair.ours.size(), pair.other);
                const auto found = times_.find(otherName);
                if (found == times_.end() || ourTime <= 0) {
                    continue;
                }
                if (!header) {
                    std::printf("\n%-72s %10s\n", heading, "ratio");
                    header = true;
                }
                std::printf("%-72s %9.2fx\n", (name + " vs " + pair.other).c_str(), found->second / ourTime);
            }
        }
    }

    bool failed_ = false;
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

} // namespace

PeerRegistration::PeerRegistration(const char* ours, const char* peer, Kind kind) {
    registry().pairs.push_back(Pair{ours, peer, kind});
}

bool checkSameResult(benchmark::State& state, const std::string& key, const std::string& result) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.resultsMutex);
    const auto [it, inserted] = r.results.emplace(key, result);
    if (!inserted && it->second != result) {
        state.SkipWithError(("result differs from the other side of comparison " + key).c_str());
        return false;
    }
    return true;
}

bool checkSameResult(benchmark::State& state, const std::string& key, uint64_t result) {
    return checkSameResult(state, key, std::to_string(result));
}

} // namespace bench_support

// A single run of a few iterations swings with the machine's load, so every benchmark repeats five times and
// its median stands for it, unless the command line or the benchmark asks for other repetitions. Exits with 1
// when a benchmark failed (a failed result check included), after running all of them.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) {
        repetitionsGiven = repetitionsGiven || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    }
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.insert(args.begin() + 1, {repetitions.data(), aggregatesOnly.data()});
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
