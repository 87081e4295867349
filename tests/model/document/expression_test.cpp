/*
 * Exercises expression_t, a handle to a shared tree node, from construction through reading,
 * comparing, copying and renaming. The fixture supplies a frame with the int symbols x and y and
 * short builders for constants, identifiers and sums. The tests build small trees, apply one
 * operation and check the result, often also that the source tree is unchanged. Two kinds of
 * sameness run through them: == asks whether two handles hold the same node, while equal()
 * compares structure. Several trees give NOT more operands than it counts, to separate operations
 * that walk the whole operand vector from those that stop at getSize().
 */
#include "model/document/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <variant>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

// GoogleTest builds a new fixture object for every test, so symbols a test adds to global, such as
// z further down, do not reach the other tests.
class Expressions : public ::testing::Test
{
protected:
    frame_t global = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    // Needs global and intType, so it must stay declared below them: members are initialised in
    // declaration order.
    symbol_t x = global.addSymbol("x", intType, {1, 2});
    symbol_t y = global.addSymbol("y", intType, {3, 4});

    static expression_t num(int32_t v) { return expression_t::createConstant(v); }
    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    static expression_t plus(expression_t a, expression_t b)
    {
        return expression_t::createBinary(PLUS, std::move(a), std::move(b));
    }
};

}  // namespace

TEST_F(Expressions, FactoriesSetKindValueAndType)
{
    position_t at{5, 9};
    auto c = expression_t::createConstant(7, at);
    EXPECT_EQ(c.getKind(), CONSTANT);
    EXPECT_EQ(c.getPosition(), at);
    EXPECT_EQ(c.getValue(), 7);
    EXPECT_EQ(c.getType().getKind(), INT);
    // The position belongs to the node and is not passed on to its type, which stays at an unknown
    // position even though the node has {5, 9}.
    EXPECT_TRUE(c.getType().getPosition().isUnknown());

    EXPECT_EQ(expression_t::createIntLeaf(3).getKind(), INT_LEAF);
    auto d = expression_t::createDouble(at, 2.5);
    EXPECT_EQ(d.getDoubleValue(), 2.5);
    EXPECT_EQ(d.getType().getKind(), DOUBLE);

    std::vector<std::string> pool{"a", "b"};
    auto s = expression_t::createString(pool, 1);
    EXPECT_EQ(s.getStringValue(), "b");
    EXPECT_EQ(s.getStringIndex(), 1u);
    EXPECT_EQ(s.getType().getKind(), STRING);

    auto i = id(x);
    EXPECT_EQ(i.getSymbol(), x);
    EXPECT_EQ(i.getType(), intType);
    // A null symbol is accepted here and gives an identifier with an empty type.
    EXPECT_TRUE(expression_t::createIdentifier(symbol_t{}).getType().empty());

    auto sync = expression_t::createSync(i, SYNC_SEND);
    EXPECT_EQ(sync.getSync(), SYNC_SEND);
    EXPECT_TRUE(sync.getType().empty());
    EXPECT_EQ(sync.getSize(), 1u);

    EXPECT_EQ(expression_t::createDeadlock().getType().getKind(), CONSTRAINT);
    auto exitNode = expression_t::createExit();
    EXPECT_EQ(exitNode.getType().getKind(), VOID_TYPE);
    EXPECT_EQ(exitNode.getValue(), 0);

    // 2147483647 is the largest int32_t, so a narrower store would lose it. Both getters read the
    // same stored number.
    auto dot = expression_t::createDot(i, 2147483647);
    EXPECT_EQ(dot.getIndex(), 2147483647);
    EXPECT_EQ(dot.getRecordIndex(), 2147483647);
    EXPECT_EQ(dot.get(0), i);

    std::vector<expression_t> subs{num(1), num(2)};
    auto list = expression_t::createNary(LIST, std::move(subs));
    // The vector was moved into the node, so the caller is left with an empty one.
    EXPECT_TRUE(subs.empty());
    EXPECT_EQ(list.getSize(), 2u);
    EXPECT_EQ(list[1].getValue(), 2);
}

TEST_F(Expressions, ValuesAreReadByAlternative)
{
    auto c = num(5);
    EXPECT_EQ(c.getValue(), 5);
    c.setType(type_t::createPrimitive(BOOL));
    // setType leaves the stored 5 alone. getValue reads it through the current type, so BOOL turns
    // it into 1, while getIndex still returns the raw 5.
    EXPECT_EQ(c.getValue(), 1);
    EXPECT_EQ(c.getIndex(), 5);
    c.setType(intType.createPrefix(CONSTANT));  // looked at through prefixes
    EXPECT_EQ(c.getValue(), 5);

    // The payload is a variant, and a getter for an alternative it does not hold throws instead of
    // converting. Even a double of 1.0, which would fit an int, is refused by getValue.
    EXPECT_THROW(num(1).getDoubleValue(), std::bad_variant_access);
    EXPECT_THROW(num(1).getSync(), std::bad_variant_access);
    EXPECT_THROW(num(1).getStringValue(), std::bad_variant_access);
    EXPECT_THROW(expression_t::createDouble({}, 1.0).getValue(), std::bad_variant_access);
    EXPECT_THROW(expression_t::createSync(num(1), SYNC_RECEIVE).getIndex(), std::bad_variant_access);
}

TEST_F(Expressions, HandlesCompareByIdentity)
{
    auto a = num(1);
    auto b = num(1);
    auto copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, b);
    EXPECT_EQ(expression_t(), expression_t());
    // An empty handle orders neither before nor after a node, so an ordered container would take
    // the two as equivalent although == tells them apart.
    EXPECT_FALSE(a < expression_t());
    EXPECT_FALSE(expression_t() < a);
    // Exactly one direction holds for two distinct nodes; the test leaves open which.
    EXPECT_NE(a < b, b < a);
    std::set<expression_t> set{a, b, copy};
    // copy holds the same node as a, so three insertions leave two elements.
    EXPECT_EQ(set.size(), 2u);

    // Writing through one handle changes the node for every holder.
    copy.setType(type_t::createPrimitive(BOOL));
    EXPECT_EQ(a.getType().getKind(), BOOL);
    // getPosition on a non-const handle gives a reference into the shared node, so this assignment
    // is seen through a as well.
    copy.getPosition() = {1, 2};
    EXPECT_EQ(a.getPosition(), position_t(1, 2));
}

TEST_F(Expressions, StructuralEquality)
{
    EXPECT_TRUE(plus(id(x), num(1)).equal(plus(id(x), num(1))));
    // The failing comparisons each change one thing: the payload alternative (int 1 against double
    // 1.0), the symbol, the kind, and last a node against an empty handle.
    EXPECT_FALSE(plus(id(x), num(1)).equal(plus(id(x), expression_t::createDouble({}, 1.0))));
    EXPECT_FALSE(plus(id(x), num(1)).equal(plus(id(y), num(1))));
    EXPECT_FALSE(plus(id(x), num(1)).equal(expression_t::createBinary(MINUS, id(x), num(1))));
    EXPECT_FALSE(plus(id(x), num(1)).equal(expression_t()));
    EXPECT_TRUE(expression_t().equal(expression_t()));

    // Types and positions are ignored.
    auto typed = plus(id(x), expression_t::createConstant(1, {10, 11}));
    typed.setType(type_t::createPrimitive(DOUBLE));
    EXPECT_TRUE(typed.equal(plus(id(x), num(1))));

    // A NaN equals nothing, not even itself in another node.
    auto nan1 = expression_t::createDouble({}, NAN);
    EXPECT_FALSE(nan1.equal(expression_t::createDouble({}, NAN)));
    // Comparing a node with itself succeeds even for NaN, so identity must settle the answer
    // before payloads are compared.
    EXPECT_TRUE(nan1.equal(nan1));

    // Strings compare by pool and position.
    std::vector<std::string> pool{"s", "s"};
    auto s0 = expression_t::createString(pool, 0);
    EXPECT_TRUE(s0.equal(expression_t::createString(pool, 0)));
    // Both pool entries read "s", so the index alone makes these differ.
    EXPECT_FALSE(s0.equal(expression_t::createString(pool, 1)));

    // Only the operands the kind counts are compared.
    auto a = expression_t::createNary(NOT, {id(x), num(1)});
    auto b = expression_t::createNary(NOT, {id(x), num(2)});
    EXPECT_TRUE(a.equal(b));
    // Variable-arity nodes compare their counts and every operand.
    auto l1 = expression_t::createNary(LIST, {num(1), num(2)});
    EXPECT_FALSE(l1.equal(expression_t::createNary(LIST, {num(1)})));
    EXPECT_FALSE(l1.equal(expression_t::createNary(LIST, {num(1), num(3)})));
}

TEST_F(Expressions, CloneCopiesOneLevelDeepCloneAll)
{
    auto leaf = id(x);
    auto e = plus(leaf, num(1));
    e.getPosition() = {1, 5};

    auto shallow = e.clone();
    EXPECT_NE(shallow, e);
    // clone makes a new top node but keeps the operand handles, so a later write to leaf would
    // show in both trees. deepClone below replaces the operands too.
    EXPECT_EQ(shallow[0], leaf);
    EXPECT_EQ(shallow.getPosition(), e.getPosition());
    EXPECT_EQ(shallow.getType(), e.getType());

    auto deep = e.deepClone();
    EXPECT_NE(deep[0], leaf);
    EXPECT_EQ(deep[0].getSymbol(), x);
    EXPECT_TRUE(deep.equal(e));

    // Copies walk the whole vector and keep empty entries.
    auto wide = expression_t::createNary(NOT, {id(x), expression_t(), num(3)});
    auto wideCopy = wide.deepClone();
    EXPECT_TRUE(wideCopy[1].empty());
    EXPECT_EQ(wideCopy[2].getValue(), 3);
    // Although NOT counts one operand, the third entry was also copied into a node of its own.
    EXPECT_NE(wideCopy[2], wide[2]);

    EXPECT_TRUE(expression_t().clone().empty());
    EXPECT_TRUE(expression_t().deepClone().empty());
}

TEST_F(Expressions, SubstituteSymbolRenamesInACopy)
{
    auto e = plus(id(x), expression_t::createBinary(MULT, id(x), id(y)));
    auto s = e.substituteSymbol(x, y);
    EXPECT_EQ(s.str(), "y + y * y");
    EXPECT_EQ(e.str(), "x + x * y");
}

TEST_F(Expressions, SubstReplacesIdentifiersAndSharesTheRest)
{
    auto leaf = num(1);
    auto e = plus(id(x), expression_t::createBinary(MULT, leaf, id(y)));
    auto replacement = plus(id(y), num(2));
    auto r = e.subst(x, replacement);
    // The tree is (y + 2) + (1 * y). The left operand has the same precedence as its parent and
    // the product a higher one, so neither gets parentheses.
    EXPECT_EQ(r.str(), "y + 2 + 1 * y");
    EXPECT_EQ(r[0], replacement);  // the replacement itself, not a copy
    EXPECT_EQ(r[1][0], leaf);      // untouched leaves stay shared
    EXPECT_NE(r, e);
    EXPECT_EQ(e.str(), "x + 1 * y");

    // With nothing to replace, a leaf comes back as the same handle, not as a copy.
    EXPECT_EQ(leaf.subst(x, replacement), leaf);
    auto other = id(y);
    EXPECT_EQ(other.subst(x, replacement), other);
    EXPECT_TRUE(expression_t().subst(x, replacement).empty());

    // Entries beyond the operand count stay shared.
    auto extra = num(9);
    auto n = expression_t::createNary(NOT, {id(x), extra});
    auto nr = n.subst(x, replacement);
    // NOT has one counted operand, so subst replaces id(x) and carries extra over as the same
    // handle.
    EXPECT_EQ(nr[0], replacement);
    EXPECT_EQ(nr[1], extra);
}

TEST_F(Expressions, CloneInFramesResolvesNamesAgain)
{
    frame_t target = frame_t::createFrame();
    symbol_t tx = target.addSymbol("x", intType, {});
    frame_t fallback = frame_t::createFrame();
    symbol_t fy = fallback.addSymbol("y", intType, {});
    // z is added to the fixture's frame alone, so neither target nor fallback can resolve it.
    symbol_t z = global.addSymbol("z", intType, {});

    auto e = plus(id(x), plus(id(y), id(z)));
    auto c = e.cloneInFrames(target, fallback);
    // Symbols are looked up again by name: x is found in target, y is missing there and comes from
    // fallback, and z ends as a null symbol.
    EXPECT_EQ(c[0].getSymbol(), tx);
    EXPECT_EQ(c[1][0].getSymbol(), fy);
    EXPECT_EQ(c[1][1].getSymbol(), symbol_t{});  // in neither frame
    EXPECT_EQ(c[1][1].getType(), intType);       // types are copied unchanged
    EXPECT_EQ(e[0].getSymbol(), x);

    // Without a fallback only the frame chain counts.
    frame_t child = frame_t::createFrame(target);
    auto c2 = e.cloneInFrames(child, frame_t{});
    // child has no symbols of its own, so x is reached through its parent, target.
    EXPECT_EQ(c2[0].getSymbol(), tx);
    EXPECT_EQ(c2[1][0].getSymbol(), symbol_t{});
}

TEST_F(Expressions, GetSymbolFollowsTheAssignableOperand)
{
    auto ix = id(x), iy = id(y);
    // Post-increment names no symbol although its operand does; pre-increment passes its operand's
    // symbol on.
    EXPECT_EQ(expression_t::createUnary(POST_INCREMENT, ix).getSymbol(), symbol_t{});
    EXPECT_EQ(expression_t::createUnary(PRE_INCREMENT, ix).getSymbol(), x);
    // The symbol comes from the middle operand, ix, and iy is not consulted. COMMA instead answers
    // with its right operand.
    EXPECT_EQ(expression_t::createTernary(INLINE_IF, num(1), ix, iy).getSymbol(), x);
    EXPECT_EQ(expression_t::createBinary(COMMA, ix, iy).getSymbol(), y);
    // The rule applies recursively: the assignment asks its left side, the ARRAY node asks its own
    // left side, and that is x.
    EXPECT_EQ(expression_t::createBinary(ASS_PLUS, expression_t::createBinary(ARRAY, ix, num(0)), num(1)).getSymbol(), x);
    EXPECT_EQ(expression_t::createDot(ix, 0).getSymbol(), x);
    EXPECT_EQ(expression_t::createNary(FUNCALL, {ix, iy}).getSymbol(), x);
    EXPECT_EQ(plus(ix, iy).getSymbol(), symbol_t{});
    EXPECT_EQ(expression_t().getSymbol(), symbol_t{});
}
