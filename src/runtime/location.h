#pragma once
// A compiled location. Locations are owned by the System's LocationTable and
// never move once created (states and edges hold plain pointers). The access
// analysis fills the channel and urgency aids once; the local bounds are set
// per query; `entries` and `timeSpent` change during simulation.

#include "model/document/expression.h"
#include "runtime/interval_set.h"
#include "runtime/model_element.h"
#include "zones/dbm_raw.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Expression;
class ExtrapolationInfo;

struct ClockRate {
    std::shared_ptr<Expression> clock;  // evaluates to the clock index
    std::shared_ptr<Expression> rate;
};

class Location : public ModelElement {
public:
    Location(uint32_t id, int32_t localIndex, int32_t processIndex, std::string name, ZOLT::position_t position,
             bool committed, bool urgent);
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;
    ~Location() override;

    void accept(ModelVisitor& visitor) override;

    void setInvariant(std::shared_ptr<Expression> expression, ZOLT::expression_t model);
    void setExponentialRate(std::shared_ptr<Expression> expression, ZOLT::expression_t model);
    void setCostRate(std::shared_ptr<Expression> expression) { costRate = std::move(expression); }
    void addRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate);
    void setCommitted(bool value) { committed = value; }
    void setUrgent(bool value) { urgent = value; }
    void setLoopEntry(bool value) { loopEntry = value; }

    /// This one receives on an urgent channel the other sends on, or the other way round.
    bool canSynchroniseUrgently(const Location& other) const;
    /// Some bit of urgentReceive or urgentSend is set.
    bool hasUrgentChannels() const;
    /// Fills the urgency summary from urgentSend, urgentReceive and
    /// urgentBroadcastSends; whoever changes those calls it again.
    void summariseUrgency();

    /// "{ " invariant "; " exponential rate "}" and an end of line.
    void print(std::ostream& out) const;

    uint32_t getId() const { return id; }
    int32_t getLocalIndex() const { return localIndex; }
    int32_t getProcessIndex() const { return processIndex; }
    bool isCommitted() const { return committed; }
    bool isUrgent() const { return urgent; }
    bool isLoopEntry() const { return loopEntry; }
    const std::string& getName() const { return name; }
    const std::shared_ptr<Expression>& getInvariant() const { return invariant; }
    /// The invariant is the constant true set by setInvariant, so checking it can be skipped.
    bool hasTrueInvariant() const { return invariant != nullptr && invariant.get() == trueInvariant; }
    /// The invariant set by setInvariant cannot be solved for the delay in
    /// closed form (it reads a clock inside arithmetic): it is stepped.
    bool hasSteppedInvariant() const { return invariant != nullptr && invariant.get() == steppedInvariantOf; }
    /// The invariant as constant clock constraints, when setInvariant gave a
    /// conjunction of them; null otherwise.
    const std::vector<dbm::clock_constraint_t>* constantInvariant() const
    {
        return invariant != nullptr && invariant.get() == constantInvariantOf ? &constantConstraints : nullptr;
    }
    /// The constant invariant when it only bounds clocks from above (x <= c,
    /// x < c); null otherwise.
    const std::vector<dbm::clock_constraint_t>* ceilingInvariant() const
    {
        return ceilingsOnly ? constantInvariant() : nullptr;
    }

    uint32_t id;
    int32_t localIndex;
    bool committed;
    bool urgent;
    bool loopEntry = false;
    std::string name;
    IntervalSet syncChannels;
    std::vector<uint32_t> urgentReceive;  // bit k: receives on urgent binary channel k + 1
    std::vector<uint32_t> urgentSend;     // bit k: sends on urgent binary channel k + 1
    std::vector<std::shared_ptr<Edge>> urgentEdges;
    std::vector<std::shared_ptr<Edge>> urgentBroadcastSends;
    /// Some edge from here synchronises on an urgent channel: a bit of
    /// urgentReceive or urgentSend is set or urgentBroadcastSends is not empty.
    /// Kept by whoever fills those (the access analysis), so that the urgency
    /// check passes over the other locations with one test.
    bool urgentSyncs = false;
    /// What the urgency check reads of a location, in one place: `narrow` when
    /// no urgent broadcast is sent from here and the urgent channels fit in
    /// one word, whose bits are then urgentSendWord and urgentReceiveWord, or
    /// when there are no urgent synchronisations (no bits). `unknown` (never
    /// summarised, or wider) sends the check to the lists. Summarised after
    /// urgentSyncs is set.
    enum class UrgencySummary : uint8_t { unknown, narrow };
    UrgencySummary urgencySummary = UrgencySummary::unknown;
    uint32_t urgentSendWord = 0;
    uint32_t urgentReceiveWord = 0;
    std::shared_ptr<Expression> costRate;
    std::vector<ClockRate> rates;
    IntervalSet rateDependentClocks;
    std::shared_ptr<Expression> invariant;
    IntervalSet invariantClocks;
    std::shared_ptr<Expression> exponentialRate;
    ZOLT::expression_t invariantModel;
    ZOLT::expression_t exponentialRateModel;
    // The invariant set last, when it was a true constant; compared by address,
    // so that an invariant assigned some other way is never taken for true.
    const Expression* trueInvariant = nullptr;
    // Likewise the invariant found not solvable in closed form.
    const Expression* steppedInvariantOf = nullptr;
    // Likewise the invariant that constantConstraints were taken from.
    const Expression* constantInvariantOf = nullptr;
    std::vector<dbm::clock_constraint_t> constantConstraints;
    // constantConstraints are all upper bounds of clocks.
    bool ceilingsOnly = false;
    int32_t processIndex;
    /// The location's clock bounds; null until computed (a shared pointer so
    /// that this header needs no complete ExtrapolationInfo).
    std::shared_ptr<ExtrapolationInfo> localBounds;
    uint64_t entries = 0;
    double timeSpent = 0.0;
    bool local = true;
    ZOLT::position_t position;
};
