#pragma once
// A console reporter that keeps each benchmark's real time per iteration and
// prints, at the end, the ratio of each named pair: "<pair>_Plugin" over
// "<pair>_Direct". With --benchmark_repetitions the ratio is of the medians,
// so one slow run on a shared machine moves it less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class PairRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit PairRatioReporter(std::vector<std::string> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\nplugin / direct (median real time per iteration)\n");
        for (const std::string& pair : pairs_) {
            auto plugin = times_.find(pair + "_Plugin");
            auto direct = times_.find(pair + "_Direct");
            if (plugin == times_.end() || direct == times_.end()) continue;
            const double directMedian = median(direct->second);
            if (directMedian <= 0) continue;
            std::printf("  %-28s %6.2fx  (%zu runs each)\n", pair.c_str(), median(plugin->second) / directMedian,
                        std::min(plugin->second.size(), direct->second.size()));
        }
    }

private:
    static double median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

    std::vector<std::string> pairs_;
    std::map<std::string, std::vector<double>> times_;
};
