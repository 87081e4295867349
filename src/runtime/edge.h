#pragma once
// A compiled edge: guard, synchronisation, update and branch weight, with the
// model texts for printing. Created with std::make_shared and owned by its
// process; transitions and locations' urgency lists hold pointers.

#include "model/document/expression.h"
#include "runtime/expression.h"
#include "runtime/interval_set.h"
#include "runtime/model_element.h"

#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class EvaluationContext;
class Expression;

/// A model edge this runtime edge comes from, with its select values.
struct EdgeOrigin {
    int32_t edgeNumber;
    std::vector<int32_t> selectValues;
};

class Edge : public ModelElement, public std::enable_shared_from_this<Edge> {
public:
    Edge() = default;
    Edge(const Edge&) = delete;
    Edge& operator=(const Edge&) = delete;
    ~Edge() override;

    void accept(ModelVisitor& visitor) override;

    void setProcess(Process* p) { process = p; }
    void setGuard(std::shared_ptr<Expression> whole, std::shared_ptr<Expression> clock, ZOLT::expression_t model);
    void setSync(std::shared_ptr<Expression> expression, const IntervalSet& ids, ZOLT::expression_t model);
    void setUpdate(std::shared_ptr<Expression> expression, ZOLT::expression_t model);
    void setProbability(std::shared_ptr<Expression> expression, ZOLT::expression_t model);

    /// wholeGuard != 0. A CannotEvaluateExpression is re-raised with the guard's position.
    bool isIntegerGuardSatisfied(EvaluationContext& context) const
    {
        // Most edges have no guard: a constant set through setGuard answers
        // without a call (the pointer check notices a guard assigned since).
        return wholeGuard.get() == trueGuard || evaluateWholeGuard(context);
    }
    /// The synchronisation value: 0 without syncExpression, else its value.
    int32_t syncValue(EvaluationContext& context) const
    {
        if (!syncExpression)
            return 0;
        return syncExpression.get() == constantSync ? constantSyncValue : syncExpression->evaluate(context);
    }
    /// clockGuard != 0. A CannotEvaluateExpression is re-raised with the clock guard's position.
    bool isClockGuardSatisfied(EvaluationContext& context) const
    {
        // As for the whole guard: a constant true set through setGuard answers without a call.
        return clockGuard.get() == trueClockGuard || evaluateClockGuard(context);
    }

    /// indent tabs, P.src->P.dst { indent tabs, guard, sync or "tau", update }
    std::ostream& print(std::ostream& out, int32_t indent) const;
    std::string toString(int32_t indent) const;

    ZOLT::expression_t guard;
    ZOLT::expression_t sync;
    ZOLT::expression_t update;
    ZOLT::expression_t probability;
    Location* source = nullptr;
    Location* target = nullptr;
    Process* process = nullptr;
    std::forward_list<EdgeOrigin> origins;
    bool controllable = false;
    int32_t action = -2;
    std::shared_ptr<Expression> clockGuard;
    std::shared_ptr<Expression> wholeGuard;
    std::shared_ptr<Expression> syncExpression;  // 0 none, +id send, -id receive
    std::shared_ptr<Expression> updateExpression;
    std::shared_ptr<Expression> probabilityExpression;
    int32_t branchMark = 0;
    IntervalSet clockGuardReads;
    IntervalSet channelIds;
    uint64_t visits = 0;
    bool writesShared = false;

private:
    bool evaluateWholeGuard(EvaluationContext& context) const;
    bool evaluateClockGuard(EvaluationContext& context) const;

    // What setGuard and setSync found constant; null otherwise.
    const Expression* trueGuard = nullptr;
    const Expression* trueClockGuard = nullptr;
    const Expression* constantSync = nullptr;
    int32_t constantSyncValue = 0;
};
