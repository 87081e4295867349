/*
 * Builds runtime expressions by hand and checks their text, value and flags, and the misuse they
 * refuse. An evaluation can answer in two places, the returned int32_t and the context's result
 * field, and double values travel through the latter. Expressions that read variables need a
 * context over a state of the same system, so those tests build the system first, then the state,
 * then the context. Operators that accept just trivial operands, and sums that need one kind of
 * context, report a violation by throwing Bug.
 */
#include "fixture.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Expressions, PrintingAndEvaluation)
{
    EvaluationContext ctx;
    struct Row {
        std::shared_ptr<Expression> e;
        const char* text;
        int32_t value;
    };
    // The product wraps at 32 bits: 65536 * 65536 is 2^32, which leaves 0. Operators over
    // constants are not folded, so isConstant and isSolvable stay false for every row.
    const Row rows[] = {
        {std::make_shared<Product>(makeConstant(2), makeConstant(3)), "(2) * (3)", 6},
        {std::make_shared<Product>(makeConstant(65536), makeConstant(65536)), "(65536) * (65536)", 0},
        {std::make_shared<NotExpression>(makeConstant(0)), "!0", 1},
        {std::make_shared<NotExpression>(makeConstant(7)), "!7", 0},
        {std::make_shared<CommaExpression>(makeConstant(1), makeConstant(2)), "1, 2", 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.e->toString(), r.text);
        EXPECT_EQ(r.e->evaluate(ctx), r.value) << r.text;
        EXPECT_FALSE(r.e->isConstant());
        EXPECT_FALSE(r.e->isSolvable());
    }
}

TEST(Expressions, ConstantsAreInterned)
{
    // These compare shared pointers, not values: equal constants must be the same object.
    EXPECT_EQ(makeConstant(4), makeConstant(4));
    EXPECT_NE(makeConstant(4), makeConstant(5));
    EXPECT_EQ(makeDoubleConstant(2.5), makeDoubleConstant(2.5));
    // 0.0 == -0.0 holds for doubles, yet the two must stay separate objects. Interning by plain
    // equality would merge them and lose the sign.
    EXPECT_NE(makeDoubleConstant(0.0), makeDoubleConstant(-0.0));
    EvaluationContext ctx;
    // A double constant returns 0 and leaves its value in ctx.result, so a caller reading just the
    // return value would see 0 rather than 2.5.
    EXPECT_EQ(makeDoubleConstant(2.5)->evaluate(ctx), 0);
    EXPECT_EQ(ctx.result, 2.5);
    EXPECT_TRUE(makeDoubleConstant(2.5)->isConstant());
    EXPECT_TRUE(makeConstant(1)->isSolvable());
}

TEST(Expressions, Negation)
{
    auto c = makeConstant(0);
    auto n = c->negate();
    EvaluationContext ctx;
    EXPECT_EQ(n->evaluate(ctx), 1);
    EXPECT_EQ(n->negate(), c);  // the very operand
    // This constant lives on the stack with no shared_ptr owning it. Its negation needs shared
    // ownership of the operand, so it throws std::bad_weak_ptr; create expressions through
    // makeConstant or std::make_shared before negating them.
    Constant loose(3);
    EXPECT_THROW(loose.negate(), std::bad_weak_ptr);
}

// A stand-in for the clock expressions: not trivial.
struct NonTrivial : Expression {
    // With these flags usesClocks is true and the operators tested in TrivialityIsChecked refuse
    // the node as an operand.
    NonTrivial() : Expression(false, true, true) {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    int32_t evaluate(EvaluationContext&) override { return 1; }
    std::ostream& print(std::ostream& out) const override { return out << "nt"; }
};

TEST(Expressions, TrivialityIsChecked)
{
    auto nt = std::make_shared<NonTrivial>();
    EXPECT_THROW(NotExpression{nt}, Bug);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces, which the preprocessor does not treat as grouping.
    EXPECT_THROW((CommaExpression{makeConstant(1), nt}), Bug);
    EXPECT_THROW((Product{nt, makeConstant(1)}), Bug);
    EXPECT_THROW(makeConstant(1)->setVal(1), Bug);
    EXPECT_TRUE(nt->usesClocks());
}

TEST(Expressions, Foreach)
{
    auto s = fixture::makeSystem();
    auto it = s->addStateVariable("i", 0, 10, 0, false);
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    auto body = std::make_shared<Product>(it, makeConstant(2));
    auto f = std::make_shared<ForeachExpr>("each", it.get(), 0, body);
    EXPECT_TRUE(f->isForeach());
    EXPECT_EQ(f->getIterator(), it.get());
    EXPECT_EQ(f->negate(), f);
    // One setVal pays for one evaluation. The evaluation writes 3 into the iterator's slot, runs
    // the body, leaves 3 * 2 = 6 in ctx.result and itself returns 1. The second evaluate, with no
    // setVal before it, must throw.
    f->setVal(3);
    EXPECT_EQ(f->evaluate(ctx), 1);
    EXPECT_EQ(state.ints[0], 3);
    EXPECT_EQ(ctx.result, 6.0);
    try {
        f->evaluate(ctx);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Evaluate called before setVal");
    }
}

TEST(Expressions, DynamicSum)
{
    auto s = fixture::makeSystem();
    // S takes process index 0, so the dynamic processes A, B and C get 1, 2 and 3, the numbers
    // used by setLocation and by the weights below.
    fixture::addProcess(*s, "S", 1);
    auto a = fixture::addProcess(*s, "A", 1, true);
    auto b = fixture::addProcess(*s, "B", 1, true);
    auto c = fixture::addProcess(*s, "C", 1, true);
    auto it = s->addStateVariable("SUM", 0, 10, 0, false);
    auto fp = s->addFPVariable("w", false, 0);
    // The body reads w, which this test sets per instance through a tiny expression.
    struct Weight : TrivialExpression {
        Variable* it;
        explicit Weight(Variable* it) : it(it) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(EvaluationContext& ctx) override
        {
            // The iterator holds the index of the instance being summed. The -100 would spoil the
            // total if the sum visited a process other than A or C.
            ctx.result = it->getValue(ctx, 0, nullptr) == 1 ? 2.5 : (it->getValue(ctx, 0, nullptr) == 3 ? 1.75 : -100);
            return 0;
        }
        std::ostream& print(std::ostream& out) const override { return out << "w"; }
    };
    auto sum = std::make_shared<DynamicSumExpression>(std::make_shared<Weight>(it.get()), it.get());
    ConcreteState state(s.get());
    state.setLocation(1, a->locations[0]);
    state.setLocation(3, c->locations[0]);  // B inactive
    std::vector<double> rates(state.getSize(), 1.0);
    DynamicEvalContext dyn(&state, rates);
    // The sum is 2.5 + 1.75 = 4.25. The full value is in the context's result, while the return
    // value is cut to the integer 4.
    EXPECT_EQ(sum->evaluate(dyn), 4);
    EXPECT_EQ(dyn.result, 4.25);
    EXPECT_THROW(sum->negate(), Bug);
    EXPECT_EQ(sum->toString(), "dyn-sum(" + it->toString() + ") {w}");
    // Any other context is refused instead of being cast blindly.
    ConcreteEvalContext plain(&state);
    EXPECT_THROW(sum->evaluate(plain), Bug);
    EXPECT_THROW(sum->evaluate(globalEvaluationContext), Bug);
    (void)fp;
    (void)b;
}

}  // namespace
