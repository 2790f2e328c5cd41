#pragma once

// A benchmark main that, after the usual report, prints every measured path next to its
// reference: the two medians and the median of the per-repetition ratios (project time /
// reference time, lower is better). Repetitions are interleaved at random so that both sides
// of a ratio see the same machine load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/CpuDispatch.h"

namespace zel::bench {

struct TRatioRow {
  const char* path;
  const char* ours;       // benchmark name, with its arguments
  const char* reference;  // benchmark name of the reference
};

// A path's memory traffic: the bytes one iteration reads and writes, printed as a bandwidth.
struct TTrafficRow {
  const char* path;
  const char* name;  // benchmark name, with its arguments
  double bytes;      // read + written per iteration
};

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        times_[r.run_name.str()].push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios(const std::vector<TRatioRow>& rows) const {
    std::printf("\nkernels: %s\n", IsaName(MachineIsa()));
    std::printf("%-58s %12s %12s %8s\n", "path (project / reference)", "project us", "reference us",
                "ratio");
    for (const TRatioRow& row : rows) {
      const auto a = times_.find(row.ours), b = times_.find(row.reference);
      if (a == times_.end() || b == times_.end()) {
        std::printf("%-58s %12s %12s %8s\n", row.path, "-", "-", "-");
        continue;
      }
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(a->second.size(), b->second.size()); ++i)
        ratios.push_back(a->second[i] / b->second[i]);
      // Sub-microsecond paths (cache hits) keep their nanoseconds.
      const double ours = Median(a->second) * 1e6, reference = Median(b->second) * 1e6;
      const int digits = std::min(ours, reference) < 1 ? 3 : 1;
      std::printf("%-58s %12.*f %12.*f %8.2f\n", row.path, digits, ours, digits, reference,
                  Median(ratios));
    }
  }

  void PrintTraffic(const std::vector<TTrafficRow>& rows) const {
    if (rows.empty()) return;
    std::printf("\n%-58s %12s %12s %8s\n", "memory traffic (bytes read + written)", "MB", "us",
                "GB/s");
    for (const TTrafficRow& row : rows) {
      const auto a = times_.find(row.name);
      if (a == times_.end()) {
        std::printf("%-58s %12.2f %12s %8s\n", row.path, row.bytes / 1e6, "-", "-");
        continue;
      }
      const double t = Median(a->second);
      std::printf("%-58s %12.2f %12.1f %8.2f\n", row.path, row.bytes / 1e6, t * 1e6,
                  row.bytes / t / 1e9);
    }
  }

 private:
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> times_;
};

// Runs the benchmarks (9 interleaved repetitions unless the command line says otherwise) and
// prints the ratio table, then the traffic table when one is given.
inline int RunWithRatios(int argc, char** argv, const std::vector<TRatioRow>& rows,
                         const std::vector<TTrafficRow>& traffic = {}) {
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool hasRepetitions = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) hasRepetitions = true;
  if (!hasRepetitions) {
    args.push_back(repetitions);
    args.push_back(interleave);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(rows);
  reporter.PrintTraffic(traffic);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zel::bench
