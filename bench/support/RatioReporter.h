#pragma once
// The console report of a benchmark run, followed by ratios of median real
// times per iteration: for each stem "BM_X", "BM_X_Plugin" over "BM_X_Direct"
// (or any pair named). With --benchmark_repetitions the median is of every
// repetition, so that one slow run (the machine is shared) moves it less.
// Runs that measure another process report its CPU time per iteration in the
// counter "programCpuMs"; those get a second table, over the CPU time of the
// "_Direct" run (which scheduling noise on a shared machine moves less).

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
                const std::string& name = run.run_name.function_name;
                times_[name].push_back(run.GetAdjustedRealTime());
                if (auto program = run.counters.find("programCpuMs"); program != run.counters.end()) {
                    cpuTimes_[name].push_back(program->second.value);
                    sawProgramCpu_ = true;
                } else
                    cpuTimes_[name].push_back(run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        printTable(heading_ + " (median real time per iteration)", times_, false);
        if (sawProgramCpu_) printTable("program CPU / direct CPU (median per iteration)", cpuTimes_, true);
    }

private:
    void printTable(const std::string& title, const std::map<std::string, std::vector<double>>& times,
                    bool directOnly) const {
        std::printf("\n%s\n", title.c_str());
        for (const auto& ratio : ratios_) {
            const std::string suffix = "_Direct";
            if (directOnly && (ratio.denominator.size() < suffix.size() ||
                               ratio.denominator.compare(ratio.denominator.size() - suffix.size(), suffix.size(), suffix) != 0))
                continue;
            auto numerator = times.find(ratio.numerator);
            auto denominator = times.find(ratio.denominator);
            if (numerator == times.end() || denominator == times.end()) continue;
            const double below = median(denominator->second);
            if (below <= 0) continue;
            std::printf("  %-26s %6.2fx  (%zu runs each)\n", ratio.label.c_str(), median(numerator->second) / below,
                        std::min(numerator->second.size(), denominator->second.size()));
        }
    }

    static double median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

    std::vector<Ratio> ratios_;
    std::string heading_ = "plugin / direct";
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, std::vector<double>> cpuTimes_;  // "programCpuMs", or the run's own CPU time
    bool sawProgramCpu_ = false;
};
