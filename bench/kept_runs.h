// The benchmarks' own run, each program's figures printed after it from the
// runs kept: the console shows the runs as they come, as usual.
#pragma once

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

class KeptRuns : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    runs_.insert(runs_.end(), runs.begin(), runs.end());
  }

  const std::vector<Run>& runs() const { return runs_; }

  // The real time, in the benchmark's own unit, of the first timed run (not
  // an aggregate) whose name starts with `prefix`; 0 when there is none.
  double TimeOf(std::string_view prefix) const {
    for (const Run& run : runs_) {
      if (run.run_type == Run::RT_Iteration && run.benchmark_name().starts_with(prefix))
        return run.GetAdjustedRealTime();
    }
    return 0;
  }

 private:
  std::vector<Run> runs_;
};

// Runs the program's benchmarks into `reporter`; false for arguments that are
// not the library's.
inline bool RunBenchmarks(int& argc, char** argv, KeptRuns& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}
