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
// comparison is made for a series of horizons within the bound at once (in
// model time, or in steps taken for step bounds) and the per-horizon
// decisions go to the job's comparisonSeries (1 greater, 0 not greater,
// 0.5 equal). The feedback text receives "(n runs) ".
//
// Failures, all before any run: OptionsException for an alpha or beta of 0
// or less (the runs would never end); RuntimeException "Invalid theta+delta = %g",
// "Invalid theta-delta = %g", "u0 must be > 0", "u1 must be > 0", "u0 and u1
// must respect u0 < u1"; std::logic_error "Step bounds cannot have negative
// numbers"; OptionsException for a time bound <= 0 or more horizons than
// maxBucketCount. Errors of a run propagate.

#include "statistical/checker_frame.h"
#include "statistical/statistics.h"

#include <cstdint>
#include <memory>
#include <vector>

class Expression;
class StrategyInterface;
struct SideRun;

/// The constants of a comparison's two tests, fixed by the options.
struct ComparisonTests {
    /// A pair agrees with probability 1 - upper-delta against 1 - upper-delta - lower-delta.
    WaldTest concordance;
    /// ln((1 + u1) / (1 + u0)) / ln(u1 / u0): how far a discordant pair moves both ratio lines.
    double ratioStep = 0;
    /// The ratio lines before any pair: the concordance test's accept and reject over ln(u1 / u0).
    double lowerStart = 0, upperStart = 0;
};

/// Where the two tests of one horizon stand; the last three are decisions.
enum class CellState : uint8_t {
    bothOpen,         ///< the concordance and the ratio test both run
    ratioOpen,        ///< the concordance test found the sides different; the ratio test runs
    equal,            ///< practically equal
    firstGreater,     ///< the first side's probability is greater
    firstNotGreater,  ///< it is not
};

/// The two tests of one horizon.
struct ComparisonCell {
    int64_t discordant = 0;
    int64_t firstOnly = 0;  ///< discordant pairs where only the first side succeeded
    int64_t concordant = 0;
    double lowerLine = 0;   ///< acceptance line of the ratio test
    double upperLine = 0;   ///< rejection line of the ratio test
    double llr = 0;         ///< of the concordance test
    CellState state = CellState::bothOpen;

    bool decided() const { return state >= CellState::equal; }
    /// Takes the outcome of one pair at this horizon (pre: not decided);
    /// true when the cell is decided after it.
    bool observe(bool first, bool second, const ComparisonTests& tests);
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
    /// One side of the comparison: its goal, whether it is a box formula, its bound.
    struct Side {
        std::shared_ptr<Expression> goal;
        bool box = false;
        bool timed = false;  ///< bounded by time (model time or `clock`), else by steps
        int32_t bound = 0;
        std::shared_ptr<Expression> clock;  ///< the named clock
    };
    /// The horizons the comparison decides at: one, the bound, unless the
    /// parametric comparison spreads them `step` apart.
    struct Horizons {
        uint64_t count = 1;
        double step = 0;
    };

    /// Takes SMCOPTIONS and STRATEGY: the first time it sets the first side's
    /// strategy, every later time the second side's (null is ignored). A side
    /// without a strategy runs without one.
    void takeProperty(const pipeline::Property& property) override;
    void stopRun() override;

    /// The two sides of the job's query, their bounds checked.
    void takeSides(Side& first, Side& second) const;
    /// The tests' constants from the options, which are checked first.
    ComparisonTests testsOfOptions() const;
    Horizons horizonsOf(const Side& first, const Side& second) const;
    /// Runs pairs until every horizon is decided or the query stops; the verdict.
    bool comparePairs(const ConcreteState& start, const Side& first, const Side& second,
                      const ComparisonTests& tests, std::vector<ComparisonCell>& cells, double step);
    /// One run of a side under its own strategy, bound and monitor.
    SideRun runSide(const Side& side, const ConcreteState& start, bool startsInGoal,
                    const std::shared_ptr<StrategyInterface>& strategy, uint32_t measure);
    /// The per-horizon decisions into the job's comparison series.
    void storeSeries(const std::vector<ComparisonCell>& cells, double step, bool timeBounded);
};
