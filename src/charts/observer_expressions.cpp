// The expression makers with which the translator writes guards and updates:
// assignments and equalities over named variables, conjunction and append
// helpers, flags, negated chart conditions and parameter substitution.

#include "charts/translator.h"

#include "compiler/system_compiler.h"


namespace charts {

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::type_t;

namespace {

// The empty test comes first so that the kind is read only from an expression that exists.
bool isConstant(const expression_t& e) { return !e.empty() && e.getKind() == CONSTANT; }

// Guards need this stricter test: 1 adds nothing to a conjunction, whereas a constant 0 disables
// the edge and must not be dropped.
bool isConstantOne(const expression_t& e) { return isConstant(e) && e.getValue() == 1; }

type_t primitive(node_kind_t kind) { return type_t::createPrimitive(kind); }

/// The complement of a comparison kind; UNKNOWN for any other kind.
node_kind_t complement(node_kind_t kind)
{
    switch (kind) {
    // These are logical complements, not mirrored operators: x < 5 fails exactly when x >= 5, so
    // equality moves to the other side.
    case LT: return GE;
    case LE: return GT;
    case EQ: return NEQ;
    case NEQ: return EQ;
    case GE: return LT;
    case GT: return LE;
    default: return UNKNOWN;
    }
}

}  // namespace

// --- The four builder operations -----------------------------------------------------------

expression_t Translator::makeAssignment(const std::string& name, int32_t value)
{
    // The name must be declared already, otherwise this throws. The same holds for the other
    // makers that take a name, which is why the declaring methods run first.
    const expression_t variable = expression_t::createIdentifier(resolveOrThrow(name));
    expression_t constant = makeConstant(value);
    constant.setType(primitive(INT));
    return expression_t::createBinary(ASSIGN, variable, constant, currentPosition(), variable.getType());
}

expression_t Translator::appendAssignment(const expression_t& update, const std::string& name, int32_t value)
{
    return appendToUpdate(update, makeAssignment(name, value));
}

expression_t Translator::makeEquality(const std::string& name, int32_t value)
{
    const expression_t variable = expression_t::createIdentifier(resolveOrThrow(name));
    expression_t constant = makeConstant(value);
    constant.setType(primitive(INT));
    return expression_t::createBinary(EQ, variable, constant, {}, primitive(INT));
}

expression_t Translator::appendEquality(const expression_t& guard, const std::string& name, int32_t value)
{
    return conjoinGuard(guard, makeEquality(name, value));
}

// --- Companions ----------------------------------------------------------------------------

expression_t Translator::conjoinGuard(const expression_t& guard, const expression_t& e) const
{
    // A missing guard and the constant 1 both mean "always", so the new condition replaces them
    // instead of producing "1 and e". Callers can therefore start from makeConstant(1) and keep
    // adding.
    if (guard.empty() || isConstantOne(guard))
        return e;
    return expression_t::createBinary(AND, guard, e, {}, primitive(BOOL));
}

expression_t Translator::appendToUpdate(const expression_t& update, const expression_t& e) const
{
    // The builder gives an edge without update the constant 1; any constant
    // stands for "nothing to do".
    if (update.empty() || isConstant(update))
        return e;
    // The comma evaluates from left to right, so what is appended runs after the existing update:
    // x = 0 followed by srcName = 2 keeps that order.
    return expression_t::createBinary(COMMA, update, e, currentPosition(), e.getType());
}

expression_t Translator::makeFlagAssignment(const std::string& name, bool value)
{
    const expression_t variable = expression_t::createIdentifier(resolveOrThrow(name));
    expression_t constant = makeConstant(value ? 1 : 0);
    constant.setType(primitive(BOOL));
    return expression_t::createBinary(ASSIGN, variable, constant, currentPosition(), variable.getType());
}

expression_t Translator::appendFlagAssignment(const expression_t& update, const std::string& name, bool value)
{
    return appendToUpdate(update, makeFlagAssignment(name, value));
}

// Starts from the constant 1, which appendToUpdate discards, and yields srcName = 0, dstName = 0.
// Clearing both keeps the pair of one communication from satisfying the guard of a later one.
expression_t Translator::resetSenderReceiver()
{
    const expression_t src = appendAssignment(makeConstant(1), srcName, 0);
    return appendAssignment(src, dstName, 0);
}

// A positive test is the flag itself, and a negative one its negation; neither compares with a
// constant.
expression_t Translator::makeFlagTest(const std::string& name, bool positive)
{
    const expression_t flag = expression_t::createIdentifier(resolveOrThrow(name));
    if (positive)
        return flag;
    return expression_t::createUnary(NOT, flag, {}, primitive(BOOL));
}

expression_t Translator::conjoinFlagTest(const expression_t& guard, const std::string& name, bool positive)
{
    return conjoinGuard(guard, makeFlagTest(name, positive));
}

// --- Negated conditions ----------------------------------------------------------------------

expression_t Translator::negateCondition(const expression_t& condition, bool collect)
{
    // Negates a condition by pushing the negation down to the comparisons. With collect set, the
    // result is also added to negatedDisjuncts, which the caller clears beforehand. For x < 5 and
    // (y == 1 or z > 2) the member ends up with two entries: x >= 5, and y != 1 and z <= 2.
    if (condition.empty())
        return {};
    const node_kind_t kind = condition.getKind();
    if (kind == AND) {
        // not (a and b) = not a or not b: each negated operand is a disjunct.
        negateCondition(condition[0], true);
        negateCondition(condition[1], true);
        return {};
    }
    expression_t negated;
    if (kind == OR) {
        // The operands of an "or" are negated without collecting, because they are halves of one
        // conjunction and would be wrong as separate disjuncts.
        const expression_t right = negateCondition(condition[1], false);
        const expression_t left = negateCondition(condition[0], false);
        negated = expression_t::createBinary(AND, left, right, currentPosition(), condition.getType());
    } else if (const node_kind_t opposite = complement(kind); opposite != UNKNOWN) {
        // The operands are kept in place and only the operator changes, so y == 1 becomes y != 1.
        negated = expression_t::createBinary(opposite, condition[0], condition[1], {}, condition.getType());
    } else {
        return {};
    }
    // At the outermost level and for operands of an "and" the finished negation is a disjunct of
    // its own; callers read it from the member.
    if (collect)
        negatedDisjuncts.push_back(negated);
    return negated;
}

// --- Parameters ------------------------------------------------------------------------------

void Translator::substituteParameters(expression_t& e, const ZOLT::instance_t& instance)
{
    // Works in place and reaches the leaves through their parents: with the parameter id mapped to
    // 2, c[id] becomes c[2]. Since the expression passed in is changed, use cloneSubstituted for
    // anything that belongs to a template or a chart.
    if (e.empty())
        return;
    const uint32_t size = e.getSize();
    if (size > 0) {
        for (uint32_t i = 0; i < size; ++i)
            substituteParameters(e[i], instance);
        return;
    }
    // A leaf without a symbol, such as a constant, has nothing to replace.
    const ZOLT::symbol_t symbol = e.getSymbol();
    if (symbol == ZOLT::symbol_t{})
        return;
    for (const auto& [parameter, argument] : instance.mapping) {
        // Parameters are matched by name, not by symbol identity.
        if (parameter.getName() == symbol.getName()) {
            e = expression_t::createConstant(compiler->evaluateConstant(argument));
            // The expression is now a constant and its old symbol is gone, so the search must end
            // here.
            return;
        }
    }
}

expression_t Translator::cloneSubstituted(const expression_t& e, const ZOLT::instance_t& instance)
{
    // Several processes can be instances of one template, each with its own arguments. Replacing
    // parameters in the shared edge itself would fix the values of the first process for all the
    // others, hence the deep copy.
    expression_t copy = e.deepClone();
    substituteParameters(copy, instance);
    return copy;
}

// --- Channels ----------------------------------------------------------------------------------

bool Translator::isChartChannel(const expression_t& channel) const
{
    // An element of a channel array matches by the array's name alone, whatever its index: c[0] is
    // a chart channel if the chart uses c[2]. Any other channel has to agree with a message label
    // in its whole text.
    const ZOLT::symbol_t symbol = channel.getSymbol();
    const bool array = symbol != ZOLT::symbol_t{} && symbol.getType().is(ARRAY);
    const std::string text = array ? std::string{} : channel.str();
    for (const ZOLT::message_t& message : chart().messages) {
        // A message without a label has no operand to compare with, so it is passed over before
        // label[0] is read.
        if (message.label.empty())
            continue;
        if (array ? symbol.getName() == message.label.getSymbol().getName() : text == message.label[0].str())
            return true;
    }
    return false;
}

// Compares the channel operand only, leaving the direction aside, and treats an empty or childless
// expression as different.
bool Translator::textEquals::operator()(const expression_t& sync) const
{
    return !sync.empty() && sync.getSize() > 0 && sync[0].str() == text;
}

bool Translator::containsSameChannel(const std::vector<expression_t>& syncs, const std::string& text)
{
    // The end iterator means that no entry has this channel text; collectSystemSyncs uses this to
    // list each channel once.
    return findSameChannel(syncs.begin(), syncs.end(), text) != syncs.end();
}

}  // namespace charts
