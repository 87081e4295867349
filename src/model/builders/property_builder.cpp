// Recording queries: the checks a query passes before a model checker gets
// it, its kind code, and the expectation comments written beside it.

#include "model/builders/property_builder.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "model/document/document.h"
#include "model/document/model_errors.h"
#include "model/parsing/grammar_entries.h"

namespace ZOLT {

using namespace Constants;

void PropInfo::set_expect_time(uint64_t ms)
{
    // An expectation that already exists is kept, because set_expect would replace it together
    // with its status and its other limit.
    if (!expect)
        set_expect<status_t>(WAITING);
    expect->time = ms;
}

void PropInfo::set_expect_mem(uint64_t kib)
{
    if (!expect)
        set_expect<status_t>(WAITING);
    expect->mem = kib;
}

namespace {

// The first test is a range and relies on the order of the enumeration; the two learning kinds and
// MITL lie apart and are named one by one. MIN_EXP and MAX_EXP count as simulation here although
// typeProperty sends them to the game typing, so recordProperty lets them through for models with
// dynamic templates.
bool isSMCKind(node_kind_t kind)
{
    return (kind >= PMAX && kind <= SIMULATE_FILTERED) || kind == MIN_EXP || kind == MAX_EXP ||
           kind == MITL_FORMULA;
}

// --- Expectation comments ------------------------------------------------------

struct status_word_t
{
    const char* word;
    status_t status;
};

// The words are in upper case because parseExpectation converts the text before it compares; a
// word added in lower case would never match.
constexpr status_word_t statusWords[] = {
    {"T", SATISFIED}, {"SAT", SATISFIED}, {"SATISFIED", SATISFIED}, {"TRUE", SATISFIED},
    {"F", UNSATISFIED}, {"UNSAT", UNSATISFIED}, {"UNSATISFIED", UNSATISFIED}, {"FALSE", UNSATISFIED},
    {"MT", MAYBE_SATISFIED}, {"MSAT", MAYBE_SATISFIED}, {"MAYBE_SATISFIED", MAYBE_SATISFIED},
    {"MAYBE_TRUE", MAYBE_SATISFIED},
    {"MF", MAYBE_UNSATISFIED}, {"MUNSAT", MAYBE_UNSATISFIED}, {"MAYBE_UNSATISFIED", MAYBE_UNSATISFIED},
    {"MAYBE_FALSE", MAYBE_UNSATISFIED},
    {"E", ERROR}, {"ERR", ERROR}, {"ERROR", ERROR},
};

struct unit_t
{
    const char* word;
    bool memory;  ///< a memory limit (KiB), else a time limit (ms)
    // Multiplies the written number to reach KiB or ms: 512 MB gives 512 * 1024 = 524288 KiB, and
    // 1.5 M gives 1.5 * 60000 = 90000 ms.
    double factor;
};

constexpr unit_t units[] = {
    {"B", true, 1.0 / 1024}, {"KB", true, 1}, {"MB", true, 1024.0}, {"GB", true, 1024.0 * 1024},
    {"TB", true, 1024.0 * 1024 * 1024},
    {"MS", false, 1}, {"S", false, 1000}, {"M", false, 1000.0 * 60}, {"H", false, 1000.0 * 60 * 60},
    {"D", false, 1000.0 * 60 * 60 * 24},
};

/// One token of an expectation; false when it could not be read.
bool applyExpectToken(PropInfo& info, const std::string& token)
{
    for (const auto& s : statusWords)
        if (token == s.word) {
            // This replaces the whole expectation, so limits last only when they follow the
            // status: "SAT,10 S" ends as SATISFIED with 10000 ms, while "10 S,SAT" ends without a
            // limit.
            info.set_expect<status_t>(s.status);
            return true;
        }

    std::istringstream in{token};
    double number = 0;
    if (!(in >> number))
        return false;
    std::string unit;
    // A number with no unit is an expected result, not a limit: "0.25" stores the value 0.25 and,
    // like a status, replaces what was there.
    if (!(in >> unit)) {
        info.set_expect<double>(number);
        return true;
    }
    for (const auto& u : units) {
        if (unit != u.word)
            continue;
        // A limit must fit the unsigned counter; anything else is no limit
        // we could enforce (and converting it would be undefined).
        const double value = std::trunc(number * u.factor);
        // Written as a negated comparison so that NaN is refused along with negative values. The
        // upper bound is 2^64, the first value that no longer fits in uint64_t.
        if (!(value >= 0) || value >= 18446744073709551616.0)
            return false;
        if (u.memory)
            info.set_expect_mem(static_cast<uint64_t>(value));
        else
            info.set_expect_time(static_cast<uint64_t>(value));
        return true;
    }
    return false;
}

void parseExpectation(PropInfo& info, std::string text)
{
    // The character passes through unsigned char because std::toupper is undefined for negative
    // values, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string::size_type begin = 0;
    // Each token is applied on its own, so one that cannot be read does not stop those after it.
    // For "SAT,10 S" the first comma is at 3, the next token starts at 4, and finding no further
    // comma ends the loop after that token.
    while (true) {
        const auto end = text.find(',', begin);
        const std::string token = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!applyExpectToken(info, token))
            std::cerr << "Could not parse EXPECT token: " << token << '\n';
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
}

}  // namespace

// --- The builder --------------------------------------------------------------------

namespace {

/// A query is walked recursively many more times than a model expression
/// (typing, the property checks, the checker's analyses, each with larger
/// frames under the sanitizers): it gets a tenth of the model's depth.
constexpr uint32_t maxQueryDepth = 1000;

}  // namespace

PropertyBuilder::PropertyBuilder(Document& document): StatementBuilder{document, {}}, checker{document, false}
{
    limitDepth(maxQueryDepth);
}

PropertyBuilder::~PropertyBuilder() = default;

bool PropertyBuilder::allowProcessReferences() { return true; }

variable_t* PropertyBuilder::addVariable(type_t, const std::string&, expression_t, position_t)
{
    // No return value follows, because unsupported leaves by an exception.
    unsupported("addVariable");
}

bool PropertyBuilder::addFunction(type_t, const std::string&, position_t) { unsupported("addFunction"); }

void PropertyBuilder::handle_expect(const char* text)
{
    if (text == nullptr || *text == '\0' || properties.empty())
        return;
    parseExpectation(properties.back(), text);
}

void PropertyBuilder::scenario(const char* name)
{
    // A null name is looked up as the empty string, since building a std::string from null is
    // undefined.
    const std::string scenarioName = name != nullptr ? name : "";
    symbol_t symbol;
    if (!resolve(scenarioName, symbol))
        throw TypeException("$No_such_scenario: " + scenarioName);
    if (symbol.getType().getKind() != LSC_INSTANCE)
        throw TypeException("$Not_a_LSC_template: " + symbol.getName());
}

void PropertyBuilder::parse(const char* text)
{
    // Records of earlier texts stay, so the list grows from call to call. The parser's result is
    // dropped here; parseWithOptions returns it.
    beginQueries();
    parse_property_buffer(text, this, "");
}

int PropertyBuilder::parseWithOptions(const char* text, const std::string& path, const std::vector<option_t>& options)
{
    beginQueries();
    // The size before parsing shows whether the text recorded anything. Without it, a text that
    // records nothing would overwrite the options of an earlier query.
    const auto before = properties.size();
    const int result = parse_property_buffer(text, this, path);
    if (properties.size() > before)
        properties.back().options = options;
    return result;
}

int PropertyBuilder::parseFile(FILE* file)
{
    // Emptying the list first also makes the numbering start again at 0, because a record's number
    // is the list size at the time it is added.
    clearProperties();
    beginQueries();
    return parse_property_file(file, this);
}

void PropertyBuilder::clearProperties()
{
    properties.clear();
    // The pointer refers to an element of the list just emptied and would dangle otherwise.
    recorded = nullptr;
}

void PropertyBuilder::beginQueries()
{
    // A text whose parse stopped inside a query may have left operands and
    // open quantifier scopes behind; the next text must not see them.
    expressions.clear();
    types.clear();
    resetScopes(1);
    recorded = nullptr;
}

void PropertyBuilder::endQuery() {}

void PropertyBuilder::typeCheck(expression_t expression) { checker.visitProperty(std::move(expression)); }

bool PropertyBuilder::isSMCQuery(const expression_t* expression)
{
    if (expression == nullptr) {
        if (expressions.empty())
            return false;
        expression = &expressions.back();
    }
    return !expression->empty() && isSMCKind(expression->getKind());
}

void PropertyBuilder::property()
{
    // Cleared first, so that lastRecorded answers null when recordProperty returns early or
    // throws.
    recorded = nullptr;
    try {
        recordProperty();
    } catch (...) {
        // The hook runs on the failing path too, and the exception then goes on unchanged. The
        // call for the normal path stands outside the try block, so an exception from endQuery
        // itself does not run the hook twice.
        endQuery();
        throw;
    }
    endQuery();
}

void PropertyBuilder::recordProperty()
{
    // The query leaves the stack before any check, so a rejected one does not stay behind as an
    // operand.
    expression_t expression = popExpression();
    checker.visitProperty(expression);
    // This looks at all errors in the document, not just those of this query, so an error reported
    // earlier also keeps the query from being recorded.
    if (!document.errors.empty())
        return;

    const node_kind_t kind = expression.getKind();
    if (document.hasPriorities || document.broadcastGuardFlag) {
        if (kind == SCENARIO || kind == OBSERVER_PROPERTY)
            throw TypeException(
                "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
        if (expression.containsDeadlock())
            throw TypeException(
                "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers");
    }
    // Deadlock is accepted only under E<> and A[]. Models with priorities or guarded broadcast
    // receivers have already been refused it above, whatever the kind.
    if (kind != EF && kind != AG && expression.containsDeadlock())
        throw TypeException("$Cannot_handle_this_deadlock_predicate");
    if (!document.dynamicTemplates.empty() && !isSMCKind(kind))
        throw TypeException("Dynamic templates are only supported for SMC queries");

    PropInfo info;
    info.line = document.positions.empty() ? 0 : document.findPosition(static_cast<uint32_t>(positionFirst)).line;
    info.number = static_cast<int32_t>(properties.size());
    info.expression = expression;
    // The record goes in before it is typed because typeProperty works on the last element of the
    // list.
    properties.push_back(std::move(info));

    // A query the model checkers cannot take must not stay behind for them.
    try {
        typeProperty(expression);
    } catch (...) {
        properties.pop_back();
        throw;
    }
    // Set only once typing has succeeded. The address stays valid while more queries are added,
    // since a std::list does not move its elements.
    recorded = &properties.back();
}

void PropertyBuilder::typeProperty(expression_t expression)
{
    if (properties.empty())
        throw std::logic_error("typeProperty: no query recorded");
    PropInfo& info = properties.back();

    auto csp = [&] {
        if (document.syncStyle == sync_style_t::CSP && document.hasPriorities)
            throw TypeException("CSP synchronization is not implemented with priorities.");
    };
    auto floatingPoint = [&] {
        if (expression.usesHybrid() || expression.usesFP())
            throw TypeException(
                "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties.");
    };
    auto priority = [&] {
        if (document.hasPriorities)
            throw TypeException("Priorities are not supported");
    };
    auto broadcast = [&] {
        if (document.hasNonBroadcastChannel)
            throw TypeException("All channels must be broadcast");
    };
    // The kind is written before the checks run. When one of them throws, recordProperty removes
    // the record, so a refused kind is not left in the list.
    auto symbolic = [&](QueryKind kind) {
        info.type = kind;
        csp();
        floatingPoint();
    };
    // Statistical kinds refuse any model with priorities and any model with even one channel that
    // is not broadcast.
    auto statistical = [&](QueryKind kind) {
        info.type = kind;
        priority();
        broadcast();
    };

    switch (expression.getKind()) {
    case AG: symbolic(QueryKind::Safety); break;
    case EF: symbolic(QueryKind::Reachable); break;
    case EG: symbolic(QueryKind::PossiblyAlways); break;
    case AF: symbolic(QueryKind::Inevitable); break;
    case LEADS_TO: symbolic(QueryKind::LeadsTo); break;
    case PR_BOX_GE: statistical(QueryKind::ProbabilityBoxTest); break;
    case PR_DIAMOND_GE: statistical(QueryKind::ProbabilityDiamondTest); break;
    case PR_BOX: statistical(QueryKind::ProbabilityBox); break;
    case PR_DIAMOND: statistical(QueryKind::ProbabilityDiamond); break;
    case PR_COMPARE: statistical(QueryKind::ProbabilityComparison); break;
    case EXPECTATION: statistical(QueryKind::Expectation); break;
    case SIMULATE: statistical(QueryKind::Simulate); break;
    case SIMULATE_FILTERED: statistical(QueryKind::SimulateFiltered); break;
    case MITL_FORMULA:
        // MITL uses neither helper: of the support checks here, only the one on CSP with
        // priorities applies.
        info.type = QueryKind::MitlProbability;
        csp();
        break;
    case SUP: symbolic(QueryKind::Supremum); break;
    case INF: symbolic(QueryKind::Infimum); break;
    case BOUNDS: symbolic(QueryKind::ValueBounds); break;
    case SCENARIO:
    case OBSERVER_PROPERTY: symbolic(QueryKind::SequenceChart); break;
    // The game family: typed by the builder that reads games.
    case CONTROL:
    case PO_CONTROL:
    case CONTROL_EF:
    case CONTROL_T3:
    case CONTROL_T2:
    case CONTROL_T1:
    case CONTROL_BOUNDED:
    case MIN_EXP:
    case MAX_EXP:
    case SAVE_STRATEGY:
    case LOAD_STRATEGY:
        typeGameProperty(info, expression);
        // An override of typeGameProperty must set a kind of the Game family. The version in this
        // class throws, so control gets here only through an override.
        assert(isGame(info.type));  // the game typing stays in its family
        break;
    default: throw TypeException("$Invalid_property_type");
    }
}

void PropertyBuilder::typeGameProperty(PropInfo&, expression_t)
{
    throw TypeException("$Invalid_property_type");
}

}  // namespace ZOLT
