/*
 * Stores the guard, synchronisation, update and probability of a compiled edge, evaluates its
 * guards and prints its model texts. The setters take a runtime expression together with its model
 * text, and setGuard and setSync also remember which expressions are constant. The inline tests in
 * the header compare pointers with what was remembered and call the evaluate methods here only
 * when they differ.
 */
#include "runtime/edge.h"

#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"

#include <ostream>
#include <sstream>

Edge::~Edge() = default;

void Edge::accept(ModelVisitor& visitor) { visitor.visitEdge(*this); }

void Edge::setGuard(std::shared_ptr<Expression> whole, std::shared_ptr<Expression> clock, ZOLT::expression_t model)
{
    wholeGuard = std::move(whole);
    const auto* c = dynamic_cast<const Constant*>(wholeGuard.get());
    // Only a non-zero constant is remembered. A constant 0 leaves trueGuard null, so the pointers
    // differ and the guard is evaluated to false, while a null guard equals the null trueGuard and
    // counts as satisfied.
    trueGuard = c != nullptr && c->getValue() != 0 ? c : nullptr;
    clockGuard = std::move(clock);
    const auto* k = dynamic_cast<const Constant*>(clockGuard.get());
    trueClockGuard = k != nullptr && k->getValue() != 0 ? k : nullptr;
    guard = std::move(model);
}

void Edge::setSync(std::shared_ptr<Expression> expression, const IntervalSet& ids, ZOLT::expression_t model)
{
    syncExpression = std::move(expression);
    const auto* c = dynamic_cast<const Constant*>(syncExpression.get());
    // Null here means that the value must be evaluated each time; syncValue has already answered 0
    // for a missing expression.
    constantSync = c;
    constantSyncValue = c != nullptr ? c->getValue() : 0;
    channelIds = ids;
    sync = std::move(model);
}

void Edge::setUpdate(std::shared_ptr<Expression> expression, ZOLT::expression_t model)
{
    updateExpression = std::move(expression);
    update = std::move(model);
}

void Edge::setProbability(std::shared_ptr<Expression> expression, ZOLT::expression_t model)
{
    probabilityExpression = std::move(expression);
    probability = std::move(model);
}

namespace {

bool evaluateGuard(const std::shared_ptr<Expression>& guard, EvaluationContext& context)
{
    try {
        return guard->evaluate(context) != 0;
    } catch (const CannotEvaluateExpression& e) {
        // Report the whole guard, not the inner part that failed.
        CannotEvaluateExpression copy(e);
        // Message, context and code stay as they were raised.
        copy.setPosition(guard->getPosition());
        throw copy;
    }
}

std::string modelText(const ZOLT::expression_t& e) { return e.empty() ? std::string() : e.str(true); }

}  // namespace

bool Edge::evaluateWholeGuard(EvaluationContext& context) const { return evaluateGuard(wholeGuard, context); }

bool Edge::evaluateClockGuard(EvaluationContext& context) const { return evaluateGuard(clockGuard, context); }

std::ostream& Edge::print(std::ostream& out, int32_t indent) const
{
    // A negative count would turn into a huge unsigned length in the string constructor.
    const std::string tabs(indent > 0 ? indent : 0, '\t');
    const std::string processName = process ? process->name : std::string();
    out << tabs << processName << '.' << (source ? source->name : std::string()) << "->" << processName << '.'
        << (target ? target->name : std::string()) << " { " << tabs << modelText(guard) << ", ";
    // The empty test must come first, so that the kind is read only from a real expression.
    const bool tau = sync.empty() || (sync.getKind() == ZOLT::Constants::CONSTANT && sync.getValue() == 0);
    out << (tau ? std::string("tau") : modelText(sync)) << ", " << modelText(update) << " }";
    return out;
}

std::string Edge::toString(int32_t indent) const
{
    std::ostringstream out;
    print(out, indent);
    return out.str();
}
