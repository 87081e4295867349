/*
 * Compares the exact text that toString produces for statements, whitespace included. The argument
 * is the indentation prefix of the statement itself, and nested bodies are printed with one more
 * tab. A single statement ends without a newline; a block adds one after each of its children, so
 * where line breaks fall depends on whether a body is a block. The fixture supplies the symbols x
 * and s plus builders for small assignments, comparisons and blocks.
 */
#include "model/document/statement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

using stat_ptr = std::unique_ptr<Statement>;

class StatementPrinting : public ::testing::Test
{
protected:
    frame_t global = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t x = global.addSymbol("x", intType, {});
    symbol_t s = global.addSymbol("s", intType, {});

    expression_t id(const symbol_t& sym) const { return expression_t::createIdentifier(sym); }
    static expression_t num(int32_t v) { return expression_t::createConstant(v); }
    expression_t assignX(int32_t v) const { return expression_t::createBinary(ASSIGN, id(x), num(v)); }
    expression_t xLess(int32_t v) const { return expression_t::createBinary(LT, id(x), num(v)); }
    expression_t xInc() const { return expression_t::createUnary(POST_INCREMENT, id(x)); }
    static stat_ptr exprStat(expression_t e) { return std::make_unique<ExprStatement>(std::move(e)); }
    // Takes the statements by value because they are move-only; the comma fold pushes them from
    // left to right, so the printed order follows the argument order.
    template <typename... S>
    static std::unique_ptr<BlockStatement> block(S... stats)
    {
        auto b = std::make_unique<BlockStatement>(frame_t::createFrame());
        (b->push(std::move(stats)), ...);
        return b;
    }
};

}  // namespace

TEST_F(StatementPrinting, SimpleStatements)
{
    struct Case
    {
        // Holding a unique_ptr makes Case move-only. The plain array below builds its elements in
        // place, where a std::vector filled from a braced list would have to copy them.
        stat_ptr stat;
        const char* text;
    };
    Case cases[] = {
        {std::make_unique<EmptyStatement>(), ""},
        {exprStat(assignX(1)), "\tx = 1;"},
        {std::make_unique<AssertStatement>(xLess(3)), "\tassert(x < 3);"},
        {std::make_unique<ReturnStatement>(id(x)), "\treturn x;"},
        {std::make_unique<ReturnStatement>(), "\treturn;"},
        {std::make_unique<BreakStatement>(), "\tbreak;"},
        {std::make_unique<ContinueStatement>(), "\tcontinue;"},
        {block(), ""},
        {block(exprStat(xInc()), std::make_unique<EmptyStatement>(), exprStat(assignX(2))), "\tx++;\n\n\tx = 2;\n"},
    };
    // In the last row the empty statement prints nothing, but the block still adds its newline,
    // which gives the blank line between x++ and x = 2.
    for (auto& c : cases)
        EXPECT_EQ(c.stat->toString("\t"), c.text);
}

TEST_F(StatementPrinting, FunctionBodyExample)
{
    auto body = block(exprStat(assignX(1)), std::make_unique<WhileStatement>(xLess(3), block(exprStat(xInc()))),
                      std::make_unique<ReturnStatement>(id(x)));
    // The block prints its children with the prefix it was given, one tab. The while body gets
    // two, and the newline after its closing brace comes from the outer block.
    EXPECT_EQ(body->toString("\t"), "\tx = 1;\n"
                                    "\twhile(x < 3)\n"
                                    "\t{\n"
                                    "\t\tx++;\n"
                                    "\t}\n"
                                    "\treturn x;\n");
}

TEST_F(StatementPrinting, CompoundLayouts)
{
    auto nested = std::make_unique<WhileStatement>(
        xLess(3), block(std::make_unique<WhileStatement>(xLess(2), block(exprStat(xInc())))));
    EXPECT_EQ(nested->toString(""), "while(x < 3)\n{\n\twhile(x < 2)\n\t{\n\t\tx++;\n\t}\n}");

    // for puts its braces in the first column whatever the prefix.
    auto loop = block(std::make_unique<ForStatement>(assignX(0), xLess(3), xInc(), block(exprStat(assignX(5)))));
    // With the prefix "\t" the header has one tab and the body two, yet both braces start the
    // line. The final newline belongs to the enclosing block.
    EXPECT_EQ(loop->toString("\t"), "\tfor (x = 0; x < 3; x++)\n{\n\t\tx = 5;\n}\n");

    IfStatement onlyThen{xLess(1), exprStat(assignX(1)), nullptr};
    // The branch is a single statement, so no block adds a newline after x = 1; and the prefix
    // with the closing brace follows on the same line.
    EXPECT_EQ(onlyThen.toString("\t"), "\tif (x < 1)\n\t{\n\t\tx = 1;\t}");
    IfStatement both{xLess(1), block(exprStat(assignX(1))), block(exprStat(assignX(2)))};
    // Here the branches are blocks, so their text ends in a newline and the brace gets its own
    // line. The else follows that brace without a space.
    EXPECT_EQ(both.toString(""), "if (x < 1)\n{\n\tx = 1;\n}else {\n\tx = 2;\n}");

    DoWhileStatement doLoop{block(exprStat(xInc())), xLess(3)};
    EXPECT_EQ(doLoop.toString("\t"), "\tdo {\n\t\tx++;\n\t} while (x < 3);");
}

TEST_F(StatementPrinting, SwitchAndCaseIndentTheirBranches)
{
    auto sw = std::make_unique<SwitchStatement>(frame_t::createFrame(), id(x));
    auto cs = std::make_unique<CaseStatement>(frame_t::createFrame(), num(1));
    // A case is itself a block and takes its statements through push; it must be filled before it
    // is moved into the switch.
    cs->push(exprStat(assignX(1)));
    cs->push(std::make_unique<BreakStatement>());
    sw->push(std::move(cs));
    auto def = std::make_unique<DefaultStatement>(frame_t::createFrame());
    def->push(exprStat(assignX(2)));
    sw->push(std::move(def));
    // The case's text already ends in a newline and the switch adds another after each child,
    // hence the blank line after break; and the one before the final brace.
    EXPECT_EQ(sw->toString(""), "switch(x)\n{\n\tcase 1:\n\t\tx = 1;\n\t\tbreak;\n\n\tx = 2;\n\n}");
}

TEST_F(StatementPrinting, IterationNamesTheHeaderType)
{
    type_t range = type_t::createRange(intType, num(0), num(3));
    type_t named = range.createLabel("Small");
    frame_t loopFrame = frame_t::createFrame(global);
    symbol_t i = loopFrame.addSymbol("i", named.createPrefix(CONSTANT), {});
    IterationStatement byName{loopFrame, i, block(exprStat(assignX(1)))};
    // The label is found through the CONSTANT prefix that was put around the named type for the
    // loop symbol.
    EXPECT_EQ(byName.toString(""), "for (i : Small)\n{\n\tx = 1;\n}");

    symbol_t j = loopFrame.addSymbol("j", range.createPrefix(CONSTANT), {});
    IterationStatement inPlace{loopFrame, j, block()};
    // This range has no label, so nothing is printed after the colon, and the empty block leaves
    // nothing between the braces.
    EXPECT_EQ(inPlace.toString(""), "for (j : )\n{\n}");
}
