// Runs the benchmarks of a file and prints, at the end, the ratios of the
// per-iteration CPU times of pairs measured in the same run (CPU time, since
// the machines are shared and wall time counts the others' work too).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kts::bench {

struct Ratio {
    const char* label;
    const char* numerator;
    const char* denominator;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            perIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

inline int RunAndPrintRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio& ratio : ratios) {
        const auto top = reporter.perIteration.find(ratio.numerator);
        const auto bottom = reporter.perIteration.find(ratio.denominator);
        if (top != reporter.perIteration.end() && bottom != reporter.perIteration.end() &&
            bottom->second > 0) {
            std::printf("%s: %.2f\n", ratio.label, top->second / bottom->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace kts::bench
