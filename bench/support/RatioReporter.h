#pragma once
// The console report of a benchmark run, followed by ratios of median real
// times per iteration: for each stem "BM_X", "BM_X_Plugin" over "BM_X_Direct"
// (or any pair named). With --benchmark_repetitions the median is of every
// repetition, so that one slow run (the machine is shared) moves it less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string label;
        std::string numerator;
        std::string denominator;
    };

    explicit RatioReporter(const std::vector<std::string>& stems) {
        for (const auto& stem : stems) ratios_.push_back({stem.substr(3), stem + "_Plugin", stem + "_Direct"});
    }
    RatioReporter(std::vector<Ratio> ratios, std::string heading)
        : ratios_(std::move(ratios)), heading_(std::move(heading)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\n%s (median real time per iteration)\n", heading_.c_str());
        for (const auto& ratio : ratios_) {
            auto numerator = times_.find(ratio.numerator);
            auto denominator = times_.find(ratio.denominator);
            if (numerator == times_.end() || denominator == times_.end()) continue;
            const double below = median(denominator->second);
            if (below <= 0) continue;
            std::printf("  %-26s %6.2fx  (%zu runs each)\n", ratio.label.c_str(), median(numerator->second) / below,
                        std::min(numerator->second.size(), denominator->second.size()));
        }
    }

private:
    static double median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

    std::vector<Ratio> ratios_;
    std::string heading_ = "plugin / direct";
    std::map<std::string, std::vector<double>> times_;
};
