// Expressions over process locations answered from a table: on generated
// formulas and location vectors (empty slots and foreign locations too),
// through every kind of context, the value or the error of the machine.

#include "compiler_fixture.h"

#include "compiler/location_predicate.h"
#include "compiler/program_expression.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"

#include "row_name.h"

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using compiler_test::CompiledModel;

/// N instances of P (four locations), Q (two) and R (one): processes 0 to
/// N - 1, N and N + 1.
std::string model(int n)
{
    return "const int N = " + std::to_string(n) +
           ";\ntypedef int[0, N - 1] id_t;\nint v;\n"
           "process P(const id_t id) { state a, b, c, d; init a; }\n"
           "process Q() { state q0, q1; init q0; }\n"
           "process R() { state only; init only; }\n"
           "system P, Q, R;\n";
}

/// Reads locations through getLocation only, from a vector of its own (which
/// may hold another process's location in a slot), with a discrete state
/// beside it that the reads never look at.
class OwnLocations : public EvaluationContext {
public:
    explicit OwnLocations(DiscreteState* state) : EvaluationContext(state, nullptr) {}
    Location* getLocation(size_t process) override { return locations[process]; }
    std::vector<Location*> locations;
};

/// Random formulas over the locations of a model made by `model`.
class Formulas {
public:
    Formulas(int instances, uint32_t seed) : n(instances), rng(seed) {}

    /// A boolean formula; with `variables`, some atoms read v instead.
    std::string formula(int depth, bool variables)
    {
        if (depth == 0)
            return atom(variables);
        switch (pick(9)) {
        case 0: return "!" + paren(depth, variables);
        case 1: return paren(depth, variables) + " && " + paren(depth, variables);
        case 2: return paren(depth, variables) + " || " + paren(depth, variables);
        case 3: return paren(depth, variables) + " imply " + paren(depth, variables);
        case 4: return paren(depth, variables) + (pick(2) == 0 ? " == " : " != ") + paren(depth, variables);
        case 5: return "(" + formula(depth - 1, variables) + " ? " + paren(depth, variables) + " : " +
                       paren(depth, variables) + ")";
        case 6: {
            // A count of locations compared with a constant.
            std::string sum = atom(variables);
            for (uint32_t k = pick(3); k > 0; --k)
                sum += (pick(3) == 0 ? " - " : " + ") + atom(variables);
            const char* compare[] = {" <= ", " < ", " >= ", " == "};
            return "(" + sum + ")" + compare[pick(4)] + std::to_string(static_cast<int>(pick(4)) - 1);
        }
        case 7: {
            const char* location = locations[pick(4)];
            return std::string(pick(2) == 0 ? "forall" : "exists") + " (i : id_t) " + (pick(2) == 0 ? "!" : "") +
                   "P(i)." + location + " || " + paren(depth, variables);
        }
        default: return pairs(locations[pick(4)]);
        }
    }

    /// "!(P(0).x && P(1).x) && ...": every pair written out.
    std::string pairs(const std::string& location) const
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                text += (text.empty() ? "" : " && ") + ("!(P(" + std::to_string(i) + ")." + location + " && P(" +
                                                        std::to_string(j) + ")." + location + ")");
        return text;
    }

    uint32_t pick(uint32_t count) { return static_cast<uint32_t>(rng() % count); }

private:
    std::string paren(int depth, bool variables) { return "(" + formula(depth - 1, variables) + ")"; }

    std::string atom(bool variables)
    {
        if (variables && pick(6) == 0)
            return "v > 0";
        switch (pick(6)) {
        case 0: return pick(2) == 0 ? "Q.q0" : "Q.q1";
        case 1: return "R.only";
        default: return "P(" + std::to_string(pick(static_cast<uint32_t>(n))) + ")." + locations[pick(4)];
        }
    }

    static constexpr const char* locations[] = {"a", "b", "c", "d"};
    int n;
    std::mt19937 rng;
};

/// A compiled formula beside the plain run of its code range.
struct Compiled {
    std::shared_ptr<Expression> made;
    std::unique_ptr<ProgramExpression> plain;
};

Compiled compile(CompiledModel& m, const std::string& text)
{
    Program& program = m.compiler->getProgram();
    const uint32_t start = program.size();
    Compiled c;
    c.made = m.compiler->compileExpression(m.parse(text), false);
    c.plain = std::make_unique<ProgramExpression>(program.shared_from_this(), start, IntervalSet{}, IntervalSet{});
    return c;
}

/// The value or the error (kind and message) of `e` on `context`.
std::string outcome(Expression& e, EvaluationContext& context)
{
    try {
        return std::to_string(e.evaluate(context));
    } catch (const std::exception& x) {
        return typeid(x).name() + std::string(": ") + x.what();
    }
}

/// Random location vectors, each slot one of its process's locations, empty
/// (one in six) or, with `foreign`, any location of the model (one in six).
class Vectors {
public:
    Vectors(const System& system, uint32_t seed) : rng(seed)
    {
        for (const auto& p : system.processes) {
            own.push_back(p->locations);
            for (Location* l : p->locations)
                every.push_back(l);
        }
    }

    std::vector<Location*> next(bool foreign)
    {
        std::vector<Location*> v;
        for (const auto& locations : own) {
            const uint32_t roll = pick(6);
            if (roll == 0)
                v.push_back(nullptr);
            else if (roll == 1 && foreign)
                v.push_back(every[pick(static_cast<uint32_t>(every.size()))]);
            else
                v.push_back(locations[pick(static_cast<uint32_t>(locations.size()))]);
        }
        return v;
    }

private:
    uint32_t pick(uint32_t count) { return static_cast<uint32_t>(rng() % count); }

    std::vector<std::vector<Location*>> own;
    std::vector<Location*> every;
    std::mt19937 rng;
};

/// `made` and `plain` give the same outcome on `vectors` random location
/// vectors, in a symbolic, a concrete and an own-locations context.
void expectAlike(CompiledModel& m, Compiled& c, Vectors& vectors, int count, const std::string& text)
{
    SymbolicState* symbolic = SymbolicState::create(m.system.get());
    ConcreteState concrete(m.system.get());
    for (int k = 0; k < count; ++k) {
        const std::vector<Location*> locations = vectors.next(false);
        for (size_t p = 0; p < locations.size(); ++p) {
            symbolic->setLocation(p, locations[p]);
            concrete.setLocation(p, locations[p]);
        }
        SymbolicEvalContext symbolicContext(symbolic);
        ConcreteEvalContext concreteContext(&concrete);
        OwnLocations own(&concrete);
        own.locations = vectors.next(true);
        for (EvaluationContext* context : {static_cast<EvaluationContext*>(&symbolicContext),
                                           static_cast<EvaluationContext*>(&concreteContext),
                                           static_cast<EvaluationContext*>(&own)}) {
            ASSERT_EQ(outcome(*c.made, *context), outcome(*c.plain, *context))
                << text << "\nvector " << k << " in a " << typeid(*context).name();
        }
    }
    SymbolicState::recycle(symbolic);
}

TEST(LocationPredicates, ActAsTheMachineOnGeneratedFormulas)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model(4)), "");
    m.compile();
    Formulas formulas(4, 2024);
    Vectors vectors(*m.system, 7);
    int tabled = 0, withVariables = 0;
    for (int round = 0; round < 300; ++round) {
        const bool variables = round % 4 == 3;
        const std::string text = formulas.formula(1 + static_cast<int>(formulas.pick(4)), variables);
        Compiled c = compile(m, text);
        const bool table = isLocationPredicate(*c.made);
        tabled += table ? 1 : 0;
        // Formulas that read v are never tables; nor are conditionals, whose
        // branches meet in one load of either location. All others are,
        // unless the compiler folded them to a constant or a bare location.
        if (text.find('v') != std::string::npos) {
            EXPECT_FALSE(table) << text;
            ++withVariables;
        } else if (text.find('?') == std::string::npos) {
            EXPECT_TRUE(table || typeid(*c.made) != typeid(ProgramExpression))
                << text << "\n" << compiler_test::listing(c.plain->getProgram(), c.plain->getStart());
        }
        expectAlike(m, c, vectors, 40, text);
    }
    EXPECT_GT(tabled, 180);
    EXPECT_GT(withVariables, 20);
}

/// Formulas over locations, constants, negations (double ones too) and
/// nested connectives, each with its value computed here from a location
/// vector: an oracle that shares nothing with the compiler, the optimiser or
/// the table.
class Logic {
public:
    /// A formula as text and as a function of the location vector.
    struct Formula {
        std::string text;
        std::function<bool(const std::vector<Location*>&)> value;
    };

    Logic(const System& system, int instances, uint32_t seed) : n(instances), rng(seed)
    {
        for (const auto& p : system.processes)
            locations.push_back(p->locations);
    }

    Formula formula(int depth)
    {
        if (depth == 0)
            return pick(4) == 0 ? constant() : atom();
        switch (pick(9)) {
        case 0: return negation(formula(depth - 1), pick(2) == 0 ? "!" : "not ");
        case 1: return negation(negation(formula(depth - 1), "!"), "!");
        case 2: return connective(formula(depth - 1), formula(depth - 1), pick(2) == 0);
        case 3: return connective(formula(depth - 1), constant(), pick(2) == 0);
        case 4: return connective(constant(), formula(depth - 1), pick(2) == 0);
        case 5: {
            // A negated negation beside a constant, the shape that once folded wrong.
            Formula inner = negation(negation(formula(depth - 1), "!"), "!");
            return pick(2) == 0 ? connective(inner, constant(), pick(2) == 0)
                                : connective(constant(), inner, pick(2) == 0);
        }
        case 6: {
            Formula a = formula(depth - 1), b = formula(depth - 1);
            return {"(" + a.text + ") imply (" + b.text + ")",
                    [a, b](const std::vector<Location*>& v) { return !a.value(v) || b.value(v); }};
        }
        case 7: {
            Formula a = formula(depth - 1), b = formula(depth - 1);
            const bool equal = pick(2) == 0;
            return {"(" + a.text + (equal ? ") == (" : ") != (") + b.text + ")",
                    [a, b, equal](const std::vector<Location*>& v) { return (a.value(v) == b.value(v)) == equal; }};
        }
        default: {
            Formula c = formula(depth - 1), a = formula(depth - 1), b = formula(depth - 1);
            return {"((" + c.text + ") ? (" + a.text + ") : (" + b.text + "))",
                    [c, a, b](const std::vector<Location*>& v) { return c.value(v) ? a.value(v) : b.value(v); }};
        }
        }
    }

    uint32_t pick(uint32_t count) { return static_cast<uint32_t>(rng() % count); }

private:
    static Formula negation(const Formula& f, const char* sign)
    {
        return {sign + ("(" + f.text + ")"), [f](const std::vector<Location*>& v) { return !f.value(v); }};
    }

    Formula connective(const Formula& a, const Formula& b, bool conjunction)
    {
        const char* spelt = conjunction ? (pick(3) == 0 ? " and " : " && ") : (pick(3) == 0 ? " or " : " || ");
        return {"(" + a.text + ")" + spelt + "(" + b.text + ")",
                [a, b, conjunction](const std::vector<Location*>& v) {
                    return conjunction ? a.value(v) && b.value(v) : a.value(v) || b.value(v);
                }};
    }

    /// true, false, or a comparison of constants that the compiler folds.
    Formula constant()
    {
        static const std::pair<const char*, bool> constants[] = {
            {"true", true}, {"false", false}, {"N > 2", true}, {"N < 2", false}, {"!true", false}, {"!!false", false}};
        const auto& [text, value] = constants[pick(6)];
        return {text, [value = value](const std::vector<Location*>&) { return value; }};
    }

    Formula atom()
    {
        static const char* names[] = {"a", "b", "c", "d"};
        size_t process;
        std::string text;
        size_t location;
        switch (pick(6)) {
        case 0: process = static_cast<size_t>(n), location = pick(2), text = location == 0 ? "Q.q0" : "Q.q1"; break;
        case 1: process = static_cast<size_t>(n) + 1, location = 0, text = "R.only"; break;
        default:
            process = pick(static_cast<uint32_t>(n)), location = pick(4);
            text = "P(" + std::to_string(process) + ")." + names[location];
        }
        Location* at = locations[process][location];
        return {text, [process, at](const std::vector<Location*>& v) { return v[process] == at; }};
    }

    int n;
    std::mt19937 rng;
    std::vector<std::vector<Location*>> locations;
};

TEST(LocationPredicates, AnswerAsTheFormulaOnGeneratedFormulas)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model(4)), "");
    m.compile();
    Logic logic(*m.system, 4, 103);
    Vectors vectors(*m.system, 5);
    SymbolicState* symbolic = SymbolicState::create(m.system.get());
    ConcreteState concrete(m.system.get());
    int tabled = 0;
    for (int round = 0; round < 400; ++round) {
        const Logic::Formula f = logic.formula(1 + static_cast<int>(logic.pick(4)));
        Compiled c = compile(m, f.text);
        tabled += isLocationPredicate(*c.made) ? 1 : 0;
        for (int k = 0; k < 30; ++k) {
            const std::vector<Location*> locations = vectors.next(false);
            for (size_t p = 0; p < locations.size(); ++p) {
                symbolic->setLocation(p, locations[p]);
                concrete.setLocation(p, locations[p]);
            }
            const std::string expected = f.value(locations) ? "1" : "0";
            SymbolicEvalContext symbolicContext(symbolic);
            ConcreteEvalContext concreteContext(&concrete);
            ASSERT_EQ(outcome(*c.made, symbolicContext), expected)
                << f.text << "\n" << compiler_test::listing(c.plain->getProgram(), c.plain->getStart());
            ASSERT_EQ(outcome(*c.made, concreteContext), expected) << f.text;
        }
    }
    SymbolicState::recycle(symbolic);
    EXPECT_GT(tabled, 150);
}

// Cases at the edges of the table: its size, values other than 0 and 1, the
// instructions a range may hold, and quantifiers over all instances.
struct Row {
    const char* name;
    int instances;
    const char* expression;
    bool tabled;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.expression; }

class LocationPredicateRows : public ::testing::TestWithParam<Row> {};

TEST_P(LocationPredicateRows, ActAsTheMachine)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model(GetParam().instances)), "");
    m.compile();
    Compiled c = compile(m, GetParam().expression);
    EXPECT_EQ(isLocationPredicate(*c.made), GetParam().tabled);
    Vectors vectors(*m.system, 11);
    expectAlike(m, c, vectors, 200, GetParam().expression);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocationPredicateRows,
    ::testing::Values(
        Row{"OneProcessManyLocations", 2, "P(0).a || P(0).c || P(0).d", true},
        Row{"EveryLocationOfAProcess", 2, "R.only && (P(1).b || !R.only)", true},
        Row{"ACount", 4, "sum (i : id_t) P(i).b", true},
        Row{"ACountWithItsSign", 4, "(sum (i : id_t) P(i).b) - Q.q1 * 3", true},
        Row{"ThirteenProcesses", 12, "exists (i : id_t) P(i).b && Q.q1", true},
        Row{"CountsOnlyInSmallTables", 13, "sum (i : id_t) P(i).b", false},
        Row{"SixteenProcesses", 15, "exists (i : id_t) P(i).b && Q.q1", true},
        Row{"SeventeenProcesses", 15, "exists (i : id_t) P(i).b && Q.q1 && R.only", false},
        Row{"AConditional", 2, "(Q.q0 ? P(1).b : P(1).d)", false},
        Row{"ADivision", 2, "P(0).a / (P(1).a + 1) == 0", false},
        Row{"AVariable", 2, "P(0).a && v == 0", false}),
    velmor::test::RowNameBy{&Row::name});

// A count runs every instruction of its range; the pairs run fewer, most
// of them when every process is in the location.
TEST(LocationPredicates, StopAtTheInstructionLimitLikeTheMachine)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model(4)), "");
    m.compile();
    Formulas formulas(4, 1);
    SymbolicState* state = SymbolicState::create(m.system.get());
    for (size_t p = 0; p < 4; ++p)
        state->setLocation(p, m.system->processes[p]->locations[2]);
    SymbolicEvalContext context(state);
    Program& program = m.compiler->getProgram();
    for (const std::string& text : {std::string("P(0).c + P(1).c - Q.q1 * 2 == 2"), formulas.pairs("c")}) {
        Compiled c = compile(m, text);
        ASSERT_TRUE(isLocationPredicate(*c.made)) << text;
        for (uint32_t limit = 2; limit < 200; ++limit) {
            program.setInstructionLimit(limit);
            EXPECT_EQ(outcome(*c.made, context), outcome(*c.plain, context)) << text << " limit " << limit;
        }
        program.setInstructionLimit(Program::defaultInstructionLimit);
        EXPECT_EQ(outcome(*c.made, context), text == formulas.pairs("c") ? "0" : "1") << text;
    }
    SymbolicState::recycle(state);
}

TEST(LocationPredicates, WithoutAStateFailLikeTheMachine)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model(2)), "");
    m.compile();
    Compiled c = compile(m, "P(0).a && !P(1).b");
    ASSERT_TRUE(isLocationPredicate(*c.made));
    EvaluationContext stateless;
    const std::string expected = outcome(*c.plain, stateless);
    EXPECT_NE(expected.find("Bug"), std::string::npos) << expected;
    EXPECT_EQ(outcome(*c.made, stateless), expected);
}

}  // namespace
