/*
 * Checks the questions that can be asked of an expression tree: which symbols it may assign,
 * changes or reads, and whether it contains dynamic, floating-point, clock or deadlock parts or is
 * a true constant. The fixture declares a few symbols and two function symbols that share one
 * function record. Static helpers build small trees and return the symbol sets that the collecting
 * methods fill, so a test can compare them with a literal set.
 */
#include "model/document/declarations.h"
#include "model/document/expression.h"

#include <gtest/gtest.h>

#include <set>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

class Analyses : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared. The frame and the basic types must
    // therefore stay above the symbols, which are built from them.
    frame_t global = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    type_t boolType = type_t::createPrimitive(BOOL);
    symbol_t x = global.addSymbol("x", intType, {});
    symbol_t y = global.addSymbol("y", intType, {});
    symbol_t c = global.addSymbol("c", boolType, {});
    symbol_t g = global.addSymbol("g", intType, {});
    symbol_t h = global.addSymbol("h", intType, {});
    // f(int p, int& q, const int& r) changes g and reads h.
    function_t record;
    // The initialiser stores the address of record, so record has to be declared before f. The
    // third parameter gets the constant prefix first and the reference prefix around it.
    symbol_t f = global.addSymbol(
        "f",
        type_t::createFunction(intType,
                               {intType, intType.createPrefix(REF),
                                intType.createPrefix(CONSTANT).createPrefix(REF)},
                               {"p", "q", "r"}),
        {}, &record);
    // ext shares the record with f. Differences between the two calls in the tests thus come from
    // the call kind and the parameter types, not from different changes or dependencies.
    symbol_t ext = global.addSymbol("ext", type_t::createExternalFunction(intType, {intType.createPrefix(REF)}, {"q"}),
                                    {}, &record);

    Analyses()
    {
        // The symbols already hold the address of record, so filling it here, after they were
        // created, is still seen by the analyses.
        record.changes = {g};
        record.depends = {h};
    }

    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    static expression_t num(int32_t v) { return expression_t::createConstant(v); }
    static expression_t bin(node_kind_t kind, expression_t a, expression_t b)
    {
        return expression_t::createBinary(kind, std::move(a), std::move(b));
    }
    static expression_t call(node_kind_t kind, std::vector<expression_t> operands)
    {
        return expression_t::createNary(kind, std::move(operands));
    }
    static std::set<symbol_t> changes(const expression_t& e)
    {
        // A new set for each call keeps symbols of an earlier query out of the result.
        std::set<symbol_t> s;
        e.collectChanges(s);
        return s;
    }
    static std::set<symbol_t> lvalues(const expression_t& e)
    {
        std::set<symbol_t> s;
        e.collectLvalueSymbols(s);
        return s;
    }
    // With marker set, a random node may add a default symbol_t to the set in place of a real
    // symbol.
    static std::set<symbol_t> reads(const expression_t& e, bool marker = false)
    {
        std::set<symbol_t> s;
        e.collectReads(s, marker);
        return s;
    }
};

}  // namespace

TEST_F(Analyses, LvaluesAndChangesFollowAssignableForms)
{
    // Both branches can be the target of the assignment, so x and y are reported, but the
    // condition c is not.
    auto cond = expression_t::createTernary(INLINE_IF, id(c), id(x), id(y));
    auto assignCond = bin(ASSIGN, cond, num(1));
    EXPECT_EQ(lvalues(assignCond), (std::set<symbol_t>{x, y}));
    EXPECT_EQ(changes(assignCond), (std::set<symbol_t>{x, y}));

    // In x[y] += 1 the array x is changed and the index y is not. Both are read, x because a
    // compound assignment needs the old value.
    auto indexed = bin(ASS_PLUS, bin(ARRAY, id(x), id(y)), num(1));
    EXPECT_EQ(changes(indexed), (std::set<symbol_t>{x}));
    EXPECT_EQ(reads(indexed), (std::set<symbol_t>{x, y}));

    EXPECT_EQ(changes(expression_t::createUnary(POST_INCREMENT, id(x))), (std::set<symbol_t>{x}));
    EXPECT_EQ(changes(expression_t::createUnary(PRE_DECREMENT, id(x))), (std::set<symbol_t>{x}));
    // A comma expression has the value of its last operand, so y alone is assignable.
    EXPECT_EQ(lvalues(bin(COMMA, id(x), id(y))), (std::set<symbol_t>{y}));
    EXPECT_EQ(lvalues(expression_t::createDot(id(x), 0)), (std::set<symbol_t>{x}));
    EXPECT_EQ(lvalues(expression_t::createSync(id(x), SYNC_SEND)), (std::set<symbol_t>{x}));
    // The result of a call is not assignable, even though variables appear among its operands.
    EXPECT_TRUE(lvalues(call(FUNCALL, {id(f), id(x), id(y), id(x)})).empty());
    EXPECT_TRUE(lvalues(bin(PLUS, id(x), id(y))).empty());
    EXPECT_TRUE(changes(bin(PLUS, id(x), id(y))).empty());
    // Nested assignments are found below other operators.
    EXPECT_EQ(changes(bin(PLUS, bin(ASSIGN, id(x), num(1)), id(y))), (std::set<symbol_t>{x}));
    EXPECT_TRUE(changes(expression_t{}).empty());

    EXPECT_TRUE(assignCond.changesAnyVariable());
    EXPECT_FALSE(bin(PLUS, id(x), id(y)).changesAnyVariable());
    EXPECT_TRUE(indexed.changesVariable({x}));
    EXPECT_FALSE(indexed.changesVariable({y}));
    // One common symbol is enough: y is a target and g is not. The condition c alone gives false.
    EXPECT_TRUE(assignCond.targetsAny({y, g}));
    EXPECT_FALSE(assignCond.targetsAny({c}));
}

TEST_F(Analyses, CallsAddTheFunctionsChangesAndNonConstantReferenceArguments)
{
    // Operand 0 is the callee, so x, y and c are matched with the parameters p, q and r.
    auto fCall = call(FUNCALL, {id(f), id(x), id(y), id(c)});
    // g from the record; y passed to int& q; not x (by value) nor c (const ref).
    EXPECT_EQ(changes(fCall), (std::set<symbol_t>{g, y}));
    // Reads include the callee itself, all three arguments and h from the record. The changed
    // symbol g is missing because the call writes it without listing it as a dependency.
    EXPECT_EQ(reads(fCall), (std::set<symbol_t>{f, x, y, c, h}));

    auto extCall = call(FUNCALL_EXT, {id(ext), id(x)});
    // g comes from the shared record, and x is passed to the non-constant reference parameter of
    // ext.
    EXPECT_EQ(changes(extCall), (std::set<symbol_t>{g, x}));
    // An external call reads its arguments only, not the record's dependencies.
    EXPECT_EQ(reads(extCall), (std::set<symbol_t>{ext, x}));

    // A callee that is no function symbol adds nothing of its own.
    EXPECT_EQ(changes(call(FUNCALL, {id(x), id(y)})), (std::set<symbol_t>{}));
    EXPECT_TRUE(fCall.readsVariable({h}));
    EXPECT_FALSE(fCall.readsVariable({g}));
}

TEST_F(Analyses, RandomMarkerOnlyForTheTopNode)
{
    auto rnd = expression_t::createUnary(FN_RANDOM, num(3));
    // The default symbol_t marks that the value is random. Below PLUS the marker is absent even
    // when asked for, and just x is reported.
    EXPECT_EQ(reads(rnd, true), (std::set<symbol_t>{symbol_t{}}));
    EXPECT_TRUE(reads(rnd, false).empty());
    EXPECT_EQ(reads(bin(PLUS, id(x), rnd), true), (std::set<symbol_t>{x}));
    auto weibull = bin(FN_RANDOM_WEIBULL, num(1), num(2));
    EXPECT_EQ(reads(weibull, true), (std::set<symbol_t>{symbol_t{}}));
}

TEST_F(Analyses, DynamicKinds)
{
    auto spawn = call(SPAWN, {id(x)});
    EXPECT_TRUE(spawn.isDynamic());
    // isDynamic looks at the node itself, hasDynamicSub at what lies below it, so a spawn over a
    // plain identifier has no dynamic part beneath it.
    EXPECT_FALSE(spawn.hasDynamicSub());
    auto over = bin(ASSIGN, id(y), spawn);
    EXPECT_FALSE(over.isDynamic());
    EXPECT_TRUE(over.hasDynamicSub());
    // The spawn sits two levels down here, which a look at the direct operands alone would miss.
    EXPECT_TRUE(bin(PLUS, num(1), over).hasDynamicSub());
    EXPECT_TRUE(expression_t::createExit().isDynamic());
    // The dynamic foreach kind does not count as dynamic for this query.
    auto foreach = expression_t::createTernary(FOREACH_DYNAMIC, id(x), id(y), num(1));
    EXPECT_FALSE(foreach.isDynamic());
    EXPECT_FALSE(expression_t{}.isDynamic());
    EXPECT_FALSE(expression_t{}.hasDynamicSub());
}

TEST_F(Analyses, FloatingPointHybridAndClockUses)
{
    type_t clockType = type_t::createPrimitive(CLOCK);
    symbol_t t = global.addSymbol("t", clockType, {});
    symbol_t hy = global.addSymbol("hy", clockType.createPrefix(HYBRID), {});
    symbol_t d = global.addSymbol("d", type_t::createPrimitive(DOUBLE), {});

    EXPECT_TRUE(expression_t::createDouble({}, 0.5).usesFP());
    EXPECT_TRUE(bin(PLUS, id(x), id(d)).usesFP());
    // Operand and result are integers in both this and the next case, so the kind decides: fabs
    // counts as floating point and abs does not.
    EXPECT_TRUE(expression_t::createUnary(FN_FABS, id(x), {}, intType).usesFP());  // by kind
    EXPECT_FALSE(expression_t::createUnary(FN_ABS, id(x), {}, intType).usesFP());
    EXPECT_FALSE(bin(PLUS, id(x), num(1)).usesFP());
    EXPECT_FALSE(expression_t{}.usesFP());

    EXPECT_TRUE(bin(LE, id(hy), num(1)).usesHybrid());
    // A plain clock is no hybrid one, while the checks below show that hy satisfies both queries.
    EXPECT_FALSE(bin(LE, id(t), num(1)).usesHybrid());
    EXPECT_TRUE(bin(LE, id(t), num(1)).usesClock());
    EXPECT_TRUE(bin(LE, id(hy), num(1)).usesClock());  // a hybrid clock is a clock
    EXPECT_FALSE(bin(LE, id(x), num(1)).usesClock());
    EXPECT_FALSE(expression_t{}.usesClock());
}

TEST_F(Analyses, DeadlockAnywhereInTheTree)
{
    auto dl = expression_t::createDeadlock();
    EXPECT_TRUE(dl.containsDeadlock());
    EXPECT_TRUE(bin(OR, id(c), expression_t::createUnary(NOT, dl)).containsDeadlock());
    // An absent operand inside a tree must be accepted by the search as well as an absent root.
    EXPECT_FALSE(bin(OR, id(c), expression_t{}).containsDeadlock());
    EXPECT_FALSE(expression_t{}.containsDeadlock());
}

TEST_F(Analyses, IsTrueOnlyForTrueConstants)
{
    auto boolConst = [&](int32_t v) {
        auto e = expression_t::createConstant(v);
        // Replacing the type lets one integer value be tested as a bool: 2 is true as a bool but
        // not as an int.
        e.setType(boolType);
        return e;
    };
    auto locationConst = expression_t::createConstant(3);
    locationConst.setType(type_t::createPrimitive(LOCATION));
    struct Case
    {
        const char* what;
        expression_t e;
        bool expected;
    };
    // An integer must equal 1, whereas bool and location constants are true for the nonzero values
    // tried here. An absent expression counts as true, a double 1.0 does not, and 1 == 1 is not
    // evaluated.
    const Case cases[] = {
        {"absent", expression_t{}, true},
        {"int 1", num(1), true},
        {"int 2", num(2), false},
        {"int 0", num(0), false},
        {"bool 2", boolConst(2), true},
        {"bool 0", boolConst(0), false},
        {"location 3", locationConst, true},
        {"double 1", expression_t::createDouble({}, 1.0), false},
        {"identifier", id(c), false},
        {"1 == 1", bin(EQ, num(1), num(1)), false},
    };
    // The loop variable hides the symbol c of the fixture, which the table above has already used.
    for (const auto& c : cases)
        EXPECT_EQ(c.e.isTrue(), c.expected) << c.what;
}
