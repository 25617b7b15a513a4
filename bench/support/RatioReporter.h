#pragma once
// The console report of a benchmark run, followed by plugin / direct ratios:
// for each stem "BM_X", the median real time per iteration of "BM_X_Plugin"
// over that of "BM_X_Direct". With --benchmark_repetitions the median is of
// every repetition, so that one slow run (the machine is shared) moves it less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::string> stems) : stems_(std::move(stems)) {}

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
        for (const auto& stem : stems_) {
            auto plugin = times_.find(stem + "_Plugin");
            auto direct = times_.find(stem + "_Direct");
            if (plugin == times_.end() || direct == times_.end()) continue;
            const double directMedian = median(direct->second);
            if (directMedian <= 0) continue;
            std::printf("  %-22s %6.2fx  (%zu runs each)\n", stem.substr(3).c_str(), median(plugin->second) / directMedian,
                        std::min(plugin->second.size(), direct->second.size()));
        }
    }

private:
    static double median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

    std::vector<std::string> stems_;
    std::map<std::string, std::vector<double>> times_;
};
