#pragma once
// ProbaCompareChecker: the checker of Pr[bound1](path1) >= Pr[bound2](path2)
// (query kind 9). The frame is that of checker_frame.h. It simulates the two
// sides in pairs and decides with two sequential tests sharing the pairs: a
// concordance test (Wald's test that a pair agrees with probability
// 1 - upper-delta against 1 - upper-delta - lower-delta; accepting it means
// the probabilities are practically equal) and a ratio test on the
// discordant pairs (odds ratio at most u0 against at least u1). The verdict
// is true for "practically equal" or "first greater". A side measures the
// probability of its goal (a diamond) or of its formula holding throughout
// (a box, whose goal is the negated formula); a goal that holds in the start
// state is reached there.
//
// With the parametric comparison option and equal bounds of one kind, the
// comparison is made for a series of horizons within the bound at once and
// the per-horizon decisions go to the job's comparisonSeries (1 greater,
// 0 not greater, 0.5 equal). The feedback text receives "(n runs) ".
//
// Failures, all before any run: OptionsException for an alpha or beta of 0
// or less (the runs would never end); RuntimeException "Invalid theta+delta = %g",
// "Invalid theta-delta = %g", "u0 must be > 0", "u1 must be > 0", "u0 and u1
// must respect u0 < u1"; std::logic_error "Step bounds cannot have negative
// numbers"; OptionsException for a time bound <= 0 or more horizons than
// maxBucketCount. Errors of a run propagate.

#include "statistical/checker_frame.h"

#include <cstdint>
#include <memory>

class StrategyInterface;

/// The two tests of one horizon.
struct ComparisonCell {
    int64_t discordant = 0;
    int64_t firstOnly = 0;  ///< discordant pairs where only the first side succeeded
    int64_t concordant = 0;
    double lowerLine = 0;   ///< acceptance line of the ratio test
    double upperLine = 0;   ///< rejection line of the ratio test
    double llr = 0;         ///< of the concordance test
    /// 0 both tests open; 1 ratio test open; 2 practically equal; 3 first greater; 4 first not greater.
    int32_t state = 0;
};

class ProbaCompareChecker : public CheckerFrame {
public:
    ProbaCompareChecker() = default;
    ~ProbaCompareChecker() override;

    /// Runs the comparison from `state`; the verdict (also passed to the sink).
    bool put(ConcreteState* state) override;

    std::shared_ptr<StrategyInterface> firstStrategy;
    std::shared_ptr<StrategyInterface> secondStrategy;
    int strategiesGiven = 0;
    const SmcOptions* options = nullptr;
    std::unique_ptr<TraceGenerator> generator;  ///< replaced by each put
    int64_t runCount = 0;

private:
    /// Takes SMCOPTIONS and STRATEGY: the first time it sets the first side's
    /// strategy, every later time the second side's (null is ignored). A side
    /// without a strategy runs without one.
    void takeProperty(const pipeline::Property& property) override;
    void stopRun() override;
};
