/*
 * Checks what statement nodes do apart from printing: whether they count as returning, who owns
 * their children, and which visitor method accept reaches. Statements are held by std::unique_ptr,
 * so building a tree moves each child into its parent, and destroying the parent destroys the
 * children. Small helpers build returns, expressions, blocks and ifs. Two helper classes make
 * hidden effects visible: one logs its own destruction, the other answers every visit with its own
 * number.
 */
#include "model/document/statement.h"
#include "model/document/statement_visitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

using stat_ptr = std::unique_ptr<Statement>;

stat_ptr ret() { return std::make_unique<ReturnStatement>(); }
stat_ptr expr() { return std::make_unique<ExprStatement>(expression_t::createConstant(1)); }
// Empties the given pointers by moving them one at a time, so the order of the vector becomes the
// order of the block.
std::unique_ptr<BlockStatement> block(std::vector<stat_ptr> stats)
{
    auto b = std::make_unique<BlockStatement>(frame_t::createFrame());
    for (auto& s : stats)
        b->push(std::move(s));
    return b;
}
// A braced list of unique_ptr cannot fill a vector, since initializer_list elements can only be
// copied. The fold moves the arguments in one after the other, converting each to stat_ptr.
template <typename... S>
std::unique_ptr<BlockStatement> block_of(S... stats)
{
    std::vector<stat_ptr> v;
    (v.push_back(std::move(stats)), ...);
    return block(std::move(v));
}
// Without a second argument the else branch is null, which is how an if without an else is
// represented.
stat_ptr if_(stat_ptr then, stat_ptr otherwise = nullptr)
{
    return std::make_unique<IfStatement>(expression_t::createConstant(1), std::move(then), std::move(otherwise));
}

/// Records destruction in a shared log.
class Tracked : public EmptyStatement
{
public:
    // Keeps a reference to the log, so the log must outlive the statement. The tests declare it
    // before the scope in which the statements live.
    Tracked(std::vector<std::string>& log, std::string name): log{log}, name{std::move(name)} {}
    ~Tracked() override { log.push_back(name); }

private:
    std::vector<std::string>& log;
    std::string name;
};

}  // namespace

TEST(Statements, Returns)
{
    struct Case
    {
        const char* what;
        stat_ptr stat;
        bool returns;
    };
    // returns() judges by structure and does not evaluate conditions: the constant 1 as a while
    // condition changes nothing. A block is judged by its last statement, so a return followed by
    // an expression gives false. An if needs both branches to return. A do-while body runs at
    // least once and passes its answer on, while the other loops may run zero times and answer
    // false. An external block answers with the flag it was built with.
    Case cases[] = {
        {"return", ret(), true},
        {"empty block", block_of(), false},
        {"block ending in return", block_of(expr(), ret()), true},
        {"return then expression", block_of(ret(), expr()), false},
        {"if without else", if_(ret()), false},
        {"if, only then returns", if_(ret(), expr()), false},
        {"if, only else returns", if_(expr(), ret()), false},
        {"if, both return", if_(ret(), ret()), true},
        {"block ending in if", block_of(expr(), if_(ret(), ret())), true},
        {"do-while", std::make_unique<DoWhileStatement>(ret(), expression_t::createConstant(1)), true},
        {"while", std::make_unique<WhileStatement>(expression_t::createConstant(1), ret()), false},
        {"for", std::make_unique<ForStatement>(expression_t{}, expression_t{}, expression_t{}, ret()), false},
        {"iteration", std::make_unique<IterationStatement>(frame_t{}, symbol_t{}, ret()), false},
        {"external void", std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, false), false},
        {"external int", std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, true), true},
        {"break", std::make_unique<BreakStatement>(), false},
        {"assert", std::make_unique<AssertStatement>(expression_t::createConstant(1)), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.stat->returns(), c.returns) << c.what;

    // Switch, case and default are blocks that never return.
    auto sw = std::make_unique<SwitchStatement>(frame_t::createFrame(), expression_t::createConstant(1));
    sw->push(ret());
    EXPECT_FALSE(sw->returns());
    auto cs = std::make_unique<CaseStatement>(frame_t::createFrame(), expression_t::createConstant(1));
    cs->push(ret());
    EXPECT_FALSE(cs->returns());
    DefaultStatement def{frame_t::createFrame()};
    def.push(ret());
    EXPECT_FALSE(def.returns());
}

TEST(Statements, PushPopAndBackHandOwnershipAround)
{
    auto b = block_of(expr());
    stat_ptr s = ret();
    Statement* raw = s.get();
    b->push(std::move(s));
    EXPECT_EQ(s, nullptr);
    // back() gives a plain pointer to the last statement and leaves ownership with the block.
    // pop() below removes the same object and hands its ownership to the caller.
    EXPECT_EQ(b->back(), raw);
    stat_ptr back = b->pop();
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(b->statements.size(), 1u);
    // With the return popped, the expression is last again, so the answer follows the current
    // contents.
    EXPECT_FALSE(b->returns());
    int count = 0;
    for (auto& stat : *b) {
        EXPECT_NE(stat.get(), nullptr);
        ++count;
    }
    EXPECT_EQ(count, 1);
    // The declarations part starts empty, its frame handle included.
    EXPECT_EQ(static_cast<declarations_t&>(*b).frame, frame_t{});
    // BlockStatement has a frame of its own that hides the one inherited from declarations_t. Only
    // the cast above reaches the inherited one, and the constructor argument fills the block's
    // own.
    EXPECT_NE(b->frame, frame_t{});
}

TEST(Statements, DestructionTakesWholeSubtrees)
{
    std::vector<std::string> log;
    {
        auto b = std::make_unique<BlockStatement>(frame_t::createFrame());
        b->push(std::make_unique<Tracked>(log, "first"));
        // push accepts a null statement, and destroying the block must cope with the empty slot
        // between the two tracked ones.
        b->push(nullptr);
        b->push(std::make_unique<Tracked>(log, "second"));
        stat_ptr taken;
        b->push(std::make_unique<Tracked>(log, "popped"));
        taken = b->pop();
        // Ownership has passed to taken, so the statement dies at this reset, while the block is
        // still alive, and is logged first.
        taken.reset();
        EXPECT_EQ(log, (std::vector<std::string>{"popped"}));
    }
    // The statements left in the block are destroyed from front to back when the scope ends; the
    // null entry leaves no trace in the log.
    EXPECT_EQ(log, (std::vector<std::string>{"popped", "first", "second"}));

    log.clear();
    {
        IfStatement onlyThen{expression_t{}, std::make_unique<Tracked>(log, "then"), nullptr};
    }
    EXPECT_EQ(log, (std::vector<std::string>{"then"}));

    log.clear();
    {
        IfStatement both{expression_t{}, std::make_unique<Tracked>(log, "then"), std::make_unique<Tracked>(log, "else")};
    }
    // The else branch goes first, which is the order C++ gives to members declared with the then
    // branch before the else branch.
    EXPECT_EQ(log, (std::vector<std::string>{"else", "then"}));
}

TEST(Statements, ConstructorsTakeOverTheirArguments)
{
    expression_t c = expression_t::createConstant(1);
    stat_ptr body = ret();
    WhileStatement loop{std::move(c), std::move(body)};
    // The arguments were moved and not copied: the expression handle is left empty and the body
    // pointer null, while the loop holds both.
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(body, nullptr);
    EXPECT_NE(loop.body, nullptr);
    EXPECT_FALSE(loop.condition.empty());
}

namespace {

/// Answers each visit with a distinct number, so dispatch can be seen.
class Numbering : public StatementVisitor
{
public:
    // The visitor ignores the node it is given and returns a fixed number, so a wrong number in
    // the test below points straight to the method that was called.
    int32_t visitEmptyStatement(EmptyStatement*) override { return 1; }
    int32_t visitExprStatement(ExprStatement*) override { return 2; }
    int32_t visitAssertStatement(AssertStatement*) override { return 3; }
    int32_t visitForStatement(ForStatement*) override { return 4; }
    int32_t visitIterationStatement(IterationStatement*) override { return 5; }
    int32_t visitWhileStatement(WhileStatement*) override { return 6; }
    int32_t visitDoWhileStatement(DoWhileStatement*) override { return 7; }
    int32_t visitBlockStatement(BlockStatement*) override { return 8; }
    int32_t visitSwitchStatement(SwitchStatement*) override { return 9; }
    int32_t visitCaseStatement(CaseStatement*) override { return 10; }
    int32_t visitDefaultStatement(DefaultStatement*) override { return 11; }
    int32_t visitIfStatement(IfStatement*) override { return 12; }
    int32_t visitBreakStatement(BreakStatement*) override { return 13; }
    int32_t visitContinueStatement(ContinueStatement*) override { return 14; }
    int32_t visitReturnStatement(ReturnStatement*) override { return 15; }
};

}  // namespace

TEST(Statements, AcceptDispatchesOnTheClass)
{
    // Builds a new constant at each call, so the statements share no expression node.
    auto one = [] { return expression_t::createConstant(1); };
    // Filled with emplace_back because a pair holding a unique_ptr cannot be copied out of a
    // braced list.
    std::vector<std::pair<stat_ptr, int32_t>> cases;
    cases.emplace_back(std::make_unique<EmptyStatement>(), 1);
    cases.emplace_back(expr(), 2);
    cases.emplace_back(std::make_unique<AssertStatement>(one()), 3);
    cases.emplace_back(std::make_unique<ForStatement>(one(), one(), one(), ret()), 4);
    // A null body is enough here, as accept hands the statement to the visitor and this visitor
    // does not descend into children.
    cases.emplace_back(std::make_unique<IterationStatement>(frame_t{}, symbol_t{}, nullptr), 5);
    cases.emplace_back(std::make_unique<WhileStatement>(one(), ret()), 6);
    cases.emplace_back(std::make_unique<DoWhileStatement>(ret(), one()), 7);
    cases.emplace_back(block_of(), 8);
    // Numbering has no method for the external block. It is expected to arrive as a plain block,
    // hence the same 8 as the row above.
    cases.emplace_back(std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, true), 8);
    cases.emplace_back(std::make_unique<SwitchStatement>(frame_t::createFrame(), one()), 9);
    cases.emplace_back(std::make_unique<CaseStatement>(frame_t::createFrame(), one()), 10);
    cases.emplace_back(std::make_unique<DefaultStatement>(frame_t::createFrame()), 11);
    cases.emplace_back(if_(ret()), 12);
    cases.emplace_back(std::make_unique<BreakStatement>(), 13);
    cases.emplace_back(std::make_unique<ContinueStatement>(), 14);
    cases.emplace_back(ret(), 15);
    // One visitor serves all cases because it keeps no state between visits; accept passes the
    // visit's return value back unchanged.
    Numbering visitor;
    for (auto& [stat, expected] : cases)
        EXPECT_EQ(stat->accept(&visitor), expected);
}
