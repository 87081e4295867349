// Game queries and named strategies.

#include "model/builders/zuba_property_builder.h"

#include "model/builders/query_operands.h"

#include <optional>
#include <stdexcept>

#include "model/document/document.h"
#include "model/document/model_errors.h"

namespace ZOLT {

using namespace Constants;

// Ties named strategies to query records and classifies game queries. Strategies that a query
// names are looked up in a map of record pointers and wait as pending until typeProperty copies
// them into the newest record, then passes the expression to the base builder. typeGameProperty
// fills in the query kind and, where the case needs them, the strategy kind and the expression to
// keep; it throws when the goal's shape or the model's features rule the query out. A strategy
// must be declared before it is named. The map points into the records, so clearProperties drops
// both together.
ZubaPropertyBuilder::ZubaPropertyBuilder(Document& document): PropertyBuilder{document} {}

ZubaPropertyBuilder::~ZubaPropertyBuilder() = default;

void ZubaPropertyBuilder::expr_optimize() {}

void ZubaPropertyBuilder::strategy_declaration(const char* text)
{
    const std::string name = text != nullptr ? text : "";
    if (auto it = strategies.find(name); it != strategies.end()) {
        // The old binding goes even when the new query made no record, so the name then stays
        // undeclared instead of still meaning the earlier strategy.
        strategies.erase(it);
        handleWarning(duplicate_definition_error(name));
    }
    // Only the record of the query this declaration ends may carry the name:
    // when that query was rejected, an older record must not take it instead.
    if (PropInfo* info = lastRecorded()) {
        // The map keeps a pointer to the record, not a copy, so the record must stay at its
        // address for as long as the name is bound.
        strategies[name] = info;
        info->declaration = name;
        forgetRecorded();
    }
}

void ZubaPropertyBuilder::subjection(const char* text)
{
    const std::string name = text != nullptr ? text : "";
    auto it = strategies.find(name);
    if (it == strategies.end()) {
        handleError(strategy_not_declared_error(name));
        return;
    }
    // Names add up in reading order and repeats are kept: naming S twice puts its record in the
    // list twice.
    pendingSubjections.push_back(it->second);
}

void ZubaPropertyBuilder::imitation(const char* text)
{
    const std::string name = text != nullptr ? text : "";
    auto it = strategies.find(name);
    if (it == strategies.end()) {
        handleError(strategy_not_declared_error(name));
        return;
    }
    // There is a single slot, so a second imitation in the same query replaces the first.
    pendingImitation = it->second;
}

void ZubaPropertyBuilder::clearProperties()
{
    PropertyBuilder::clearProperties();
    // These pointers refer to the records dropped by the call above; a name left here would lead a
    // later subjection to a dead record.
    strategies.clear();
    clearPending();
}

void ZubaPropertyBuilder::beginQueries()
{
    // Declared names survive this call, so queries read later can still refer to them; just the
    // pending ones are dropped.
    PropertyBuilder::beginQueries();
    clearPending();
}

// Covers a query that ends without reaching typeProperty, whose pending strategies would otherwise
// pass to the next query.
void ZubaPropertyBuilder::endQuery() { clearPending(); }

void ZubaPropertyBuilder::clearPending()
{
    pendingSubjections.clear();
    pendingImitation = nullptr;
}

void ZubaPropertyBuilder::typeProperty(expression_t expression)
{
    if (properties.empty())
        throw std::logic_error("typeProperty: no query recorded");
    PropInfo& info = properties.back();
    // The strategies are stored and the pending ones cleared before the base class types the
    // query, so an exception thrown there leaves nothing pending.
    info.subjections = pendingSubjections;
    info.imitation = pendingImitation;
    clearPending();
    PropertyBuilder::typeProperty(expression);
}

// The goal's shape is tested before the model's features, so a query wrong in both ways gets the
// message about its shape. Fields of the record may already be set when this throws.
void ZubaPropertyBuilder::typeGameProperty(PropInfo& info, expression_t expression)
{
    auto strictInvariants = [&] {
        if (document.hasStrictInvariants)
            throw TypeException("$ZUBA_properties_cannot_be_checked_for_systems_with_strict_invariants");
    };
    auto strictLowerBounds = [&] {
        if (document.controllableGuardFlag)
            throw TypeException(
                "$(PO)ZUBA_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards");
    };
    auto broadcast = [&] {
        if (document.hasNonBroadcastChannel)
            throw TypeException("All channels must be broadcast");
    };
    auto invalidControl = [] { throw TypeException("$Invalid_control_synthesis_property_type"); };
    auto invalidTimeOptimal = [] {
        throw TypeException("$Invalid_type_of_time_optimal_control_synthesis_property");
    };
    // The kind for the winning condition `goal` of an until/weak-until
    // family; none when the row has no entry for its kind.
    using K = QueryKind;
    // Marks a goal shape that a query family does not take; knownKind turns it into the family's
    // error.
    constexpr std::optional<K> none;
    auto byGoal = [](const expression_t& goal, std::optional<K> af, std::optional<K> ag, std::optional<K> until,
                     std::optional<K> weakUntil) -> std::optional<K> {
        std::optional<K> kind;
        switch (goal.getKind()) {
        case AF: kind = af; break;
        case AG: kind = ag; break;
        case A_UNTIL: kind = until; break;
        case A_WEAK_UNTIL: kind = weakUntil; break;
        default: break;
        }
        return kind;
    };
    // The refuse callback must throw: if it returned, the next line would read an empty optional.
    auto knownKind = [](std::optional<K> kind, auto refuse) {
        if (!kind) refuse();
        return *kind;
    };

    switch (expression.getKind()) {
    case CONTROL: {
        const expression_t goal = controlOperands(expression).objective;
        info.expression = goal;
        info.strategyKind = 1;
        const std::optional<K> kind =
            byGoal(goal, K::ControlEventually, K::ControlSafety, K::ControlUntil, K::ControlWeakUntil);
        if (!kind)
            invalidControl();
        info.type = *kind;
        // Safety is the provisional kind here. For A[] A<> g the body is an AF node, so the kind
        // becomes ControlBuchi and the record keeps A<> g. For A[] (p && A<> g) a new objective is
        // built from p and g. A body of another shape stays ControlSafety with the whole goal.
        if (info.type == K::ControlSafety) {
            // A[] A<> g and A[] (p && A<> g) are Büchi objectives.
            const expression_t body = objectiveOperands(goal).keep;
            if (body.getKind() == AF) {
                info.expression = body;
                info.type = K::ControlBuchi;
            } else if (body.getKind() == AND && body[1].getKind() == AF) {
                info.expression = buchiObjective({.keep = body[0], .goal = objectiveOperands(body[1]).goal},
                                                 body.getPosition(), body.getType());
                info.type = K::ControlBuchiAnd;
            }
        }
        strictInvariants();
        break;
    }
    case PO_CONTROL:
        info.type = knownKind(byGoal(partialObservationOperands(expression).objective, K::PartialEventually, K::PartialSafety, K::PartialUntil,
                                     K::PartialWeakUntil),
                              invalidControl);
        // Runs ahead of the invariant test, so a model with both features is reported for its
        // guards.
        strictLowerBounds();
        strictInvariants();
        break;
    case CONTROL_EF:
        info.expression = controlOperands(expression).objective;
        info.strategyKind = 1;
        info.type = knownKind(byGoal(info.expression, K::TestingEventually, K::TestingSafety, K::TestingUntil,
                                     K::TestingWeakUntil),
                              invalidControl);
        strictInvariants();
        break;
    case CONTROL_T3:
    case CONTROL_T2:
    case CONTROL_T1: {
        const node_kind_t kind = expression.getKind();
        const K eventually = kind == CONTROL_T3   ? K::TimeOptimal3Eventually
                             : kind == CONTROL_T2 ? K::TimeOptimal2Eventually
                                                  : K::TimeOptimal1Eventually;
        const K until = kind == CONTROL_T3   ? K::TimeOptimal3Until
                        : kind == CONTROL_T2 ? K::TimeOptimal2Until
                                             : K::TimeOptimal1Until;
        const expression_t goal = timeOptimalOperands(expression).objective;
        // CONTROL_T1 narrows the recorded expression to the goal; for CONTROL_T2 and CONTROL_T3
        // this case leaves the expression as it was.
        if (kind == CONTROL_T1)
            info.expression = goal;
        info.strategyKind = 1;
        // Safety and weak until have no entry, so an AG goal ends in the time-optimal error.
        info.type = knownKind(byGoal(goal, eventually, none, until, none), invalidTimeOptimal);
        strictInvariants();
        break;
    }
    case CONTROL_BOUNDED:
        info.strategyKind = 2;
        // The learning target may be AF or A_UNTIL; AG and A_WEAK_UNTIL are refused. The learning
        // cases test for broadcast channels and not for strict invariants.
        info.type = knownKind(byGoal(learningOperands(expression).target, K::LearnEventually, none, K::LearnUntil, none),
                              invalidControl);
        broadcast();
        break;
    case MIN_EXP:
    case MAX_EXP:
        info.strategyKind = 2;
        info.type = expression.getKind() == MIN_EXP ? K::LearnMinimum : K::LearnMaximum;
        broadcast();
        break;
    case SAVE_STRATEGY:
        info.type = K::SaveStrategy;
        strictInvariants();
        break;
    case LOAD_STRATEGY:
        info.strategyKind = 2;
        info.type = K::LoadStrategy;
        strictInvariants();
        break;
    default: throw TypeException("$Invalid_property_type");
    }
}

}  // namespace ZOLT
