/*
 * Builds small statement trees by hand and walks them with visitors, checking what each visitor is
 * handed, in which order, and what accept answers. Children are moved into their parent statement,
 * so a nested block or case is filled before it is pushed. Declared variables take part through
 * the block's frame: a symbol carries the address of a variable record, and the walk reads the
 * initialiser from there. The later tests run the change, read and dynamic-expression collectors,
 * which add their findings to containers owned by the test.
 */
#include "model/document/collecting_visitors.h"
#include "model/document/declarations.h"
#include "model/document/statement.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

using stat_ptr = std::unique_ptr<Statement>;

// The symbols share one frame and one type and differ by identity, which is how the sets in the
// collector tests tell them apart.
class StatementWalks : public ::testing::Test
{
protected:
    // Must stay ahead of the symbols: members are initialised in declaration order, and each
    // symbol is added to this frame with intType.
    frame_t global = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t a = global.addSymbol("a", intType, {});
    symbol_t b = global.addSymbol("b", intType, {});
    symbol_t c = global.addSymbol("c", intType, {});
    symbol_t d = global.addSymbol("d", intType, {});
    symbol_t e = global.addSymbol("e", intType, {});

    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    static expression_t assign(const symbol_t& target, expression_t value)
    {
        return expression_t::createBinary(ASSIGN, id(target), std::move(value));
    }
    static stat_ptr exprStat(expression_t e) { return std::make_unique<ExprStatement>(std::move(e)); }
    // The frame has no parent. That is enough here, because expressions hold their symbols
    // directly and nothing is looked up by name.
    static std::unique_ptr<BlockStatement> block() { return std::make_unique<BlockStatement>(frame_t::createFrame()); }
};

/// Names the identifiers it is handed, "-" for an empty expression.
class ExpressionLog : public ExpressionVisitor
{
public:
    std::vector<std::string> log;
    void visitExpression(expression_t expr) override
    {
        // Emptiness is tested first, so an absent expression is logged without being asked for a
        // symbol. An expression that has no symbol of its own would show as "?".
        log.push_back(expr.empty() ? "-" : expr.getSymbol() != symbol_t{} ? expr.getSymbol().getName() : "?");
    }
};

}  // namespace

TEST_F(StatementWalks, ExpressionsComeInStatementOrder)
{
    // { int v = e; for (a; b; c) d; do { a } while (b); if (c) d else e; while (a) b; return; }
    auto body = block();
    // No statement is pushed for this variable. Its initialiser e still comes first in the log,
    // reached through the record behind symbol v.
    variable_t v;
    v.init = id(e);
    v.uid = body->frame.addSymbol("v", intType, {}, &v);
    // Added without a record, so there is no initialiser to visit and the log gains no entry.
    body->frame.addSymbol("noRecord", intType, {});
    // Logged as a, b, c, d: the three header expressions come before the body, although a running
    // loop would reach c after d.
    body->push(std::make_unique<ForStatement>(id(a), id(b), id(c), exprStat(id(d))));
    auto inner = block();
    inner->push(exprStat(id(a)));
    // The condition b is handed over before the body's a, although the source form writes it last.
    body->push(std::make_unique<DoWhileStatement>(std::move(inner), id(b)));
    body->push(std::make_unique<IfStatement>(id(c), exprStat(id(d)), exprStat(id(e))));
    body->push(std::make_unique<WhileStatement>(id(a), exprStat(id(b))));
    // Only the body's c is logged; the iterated symbol a is not an expression and does not appear.
    body->push(std::make_unique<IterationStatement>(frame_t{}, a, exprStat(id(c))));
    body->push(std::make_unique<AssertStatement>(id(d)));
    // A return without a value still hands over an empty expression, which gives the closing "-".
    body->push(std::make_unique<ReturnStatement>());

    ExpressionLog visitor;
    EXPECT_EQ(body->accept(&visitor), 0);
    const std::vector<std::string> expected{"e", "a", "b", "c", "d", "b", "a", "c", "d", "e",
                                            "a", "b", "c", "d", "-"};
    EXPECT_EQ(visitor.log, expected);
}

TEST_F(StatementWalks, SwitchAndCaseHandTheirExpressionsFirst)
{
    auto sw = std::make_unique<SwitchStatement>(frame_t::createFrame(), id(a));
    auto cs = std::make_unique<CaseStatement>(frame_t::createFrame(), id(b));
    // The body goes in before the case is moved into the switch, since cs is null afterwards.
    cs->push(exprStat(id(c)));
    sw->push(std::move(cs));
    auto def = std::make_unique<DefaultStatement>(frame_t::createFrame());
    def->push(exprStat(id(d)));
    sw->push(std::move(def));
    ExpressionLog visitor;
    sw->accept(&visitor);
    // The switch condition a comes first, then the case's b ahead of its body c. The default has
    // no expression of its own, so d follows directly.
    EXPECT_EQ(visitor.log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

namespace {

/// Sees only the leaf statements, numbering them in the order met.
class LeafLog : public AbstractStatementVisitor
{
public:
    std::vector<std::string> log;
    int32_t visitStatement(Statement* stat) override
    {
        log.push_back(stat->toString(""));
        // Each leaf answers its position in the log, counted from 1, so a compound statement's
        // result shows which leaf it came from.
        return static_cast<int32_t>(log.size());
    }
};

/// Overrides only the block visit.
class BlockCounter : public AbstractStatementVisitor
{
public:
    int blocks = 0;
    int32_t visitBlockStatement(BlockStatement* stat) override
    {
        ++blocks;
        // The base call does the descending. Without it the case and default inside a switch would
        // not be counted.
        return AbstractStatementVisitor::visitBlockStatement(stat);
    }
};

}  // namespace

TEST_F(StatementWalks, AbstractDefaultsReachEveryLeafInSourceOrder)
{
    auto body = block();
    body->push(exprStat(id(a)));
    body->push(std::make_unique<WhileStatement>(id(a), exprStat(id(b))));
    body->push(std::make_unique<IfStatement>(id(a), exprStat(id(c)), std::make_unique<BreakStatement>()));
    auto loop = block();
    loop->push(std::make_unique<ContinueStatement>());
    loop->push(std::make_unique<EmptyStatement>());
    body->push(std::make_unique<ForStatement>(expression_t{}, expression_t{}, expression_t{}, std::move(loop)));
    body->push(std::make_unique<ReturnStatement>(id(d)));

    LeafLog visitor;
    // The block answers the result of its last statement.
    EXPECT_EQ(body->accept(&visitor), 7);
    EXPECT_EQ(visitor.log,
              (std::vector<std::string>{"a;", "b;", "c;", "break;", "continue;", "", "return d;"}));
    // An empty block has no last statement and answers 0. It logs nothing, so the next leaf is
    // number 8.
    EXPECT_EQ(block()->accept(&visitor), 0);
    // An if answers the result of the last branch it accepted.
    IfStatement onlyThen{id(a), exprStat(id(a)), nullptr};
    // The null else branch is skipped, leaving the then branch's result, the eighth log entry.
    EXPECT_EQ(onlyThen.accept(&visitor), 8);
}

TEST_F(StatementWalks, BlockOverrideAlsoServesSwitchCaseDefaultAndExternal)
{
    BlockCounter visitor;
    block()->accept(&visitor);
    ExternalBlockStatement ext{frame_t::createFrame(), nullptr, false};
    ext.accept(&visitor);
    SwitchStatement sw{frame_t::createFrame(), id(a)};
    sw.push(std::make_unique<CaseStatement>(frame_t::createFrame(), id(b)));
    sw.push(std::make_unique<DefaultStatement>(frame_t::createFrame()));
    sw.accept(&visitor);
    // One each for the plain block, the external block, the switch, its case and its default.
    EXPECT_EQ(visitor.blocks, 5);
}

TEST_F(StatementWalks, CollectorsGatherChangesReadsAndDynamicExpressions)
{
    // { int v = b; a = c; return; } plus a spawn below an assignment
    auto body = block();
    variable_t v;
    v.init = id(b);
    v.uid = body->frame.addSymbol("v", intType, {}, &v);
    body->push(exprStat(assign(a, id(c))));
    expression_t spawn = expression_t::createNary(SPAWN, {id(d)});
    // The spawn sits below the assignment, so the collector has to search inside the expression to
    // find it.
    expression_t spawnBelow = assign(e, spawn);
    body->push(exprStat(spawnBelow));
    body->push(exprStat(spawn));
    body->push(std::make_unique<ReturnStatement>());

    std::set<symbol_t> changes, reads;
    std::list<expression_t> dynamic;
    CollectChangesVisitor changesVisitor{changes};
    CollectDependenciesVisitor readsVisitor{reads};
    CollectDynamicExpressions dynamicVisitor{dynamic};
    body->accept(&changesVisitor);
    body->accept(&readsVisitor);
    body->accept(&dynamicVisitor);

    // Only assignment targets count: v is initialised, yet it is not among the changes.
    EXPECT_EQ(changes, (std::set<symbol_t>{a, e}));
    EXPECT_EQ(reads, (std::set<symbol_t>{a, b, c, d, e}));  // assignment targets count as read
    // The whole statement expression is recorded, not the inner spawn, and entries follow
    // statement order.
    EXPECT_EQ(dynamic, (std::list<expression_t>{spawnBelow, spawn}));

    // Running again adds: the sets ignore repeats, the list does not.
    body->accept(&dynamicVisitor);
    EXPECT_EQ(dynamic.size(), 4u);
}

TEST_F(StatementWalks, BareReturnContributesNothing)
{
    auto body = block();
    // Hands the collectors an empty expression, which they must accept without adding anything.
    body->push(std::make_unique<ReturnStatement>());
    std::set<symbol_t> changes, reads;
    std::list<expression_t> dynamic;
    CollectChangesVisitor changesVisitor{changes};
    CollectDependenciesVisitor readsVisitor{reads};
    CollectDynamicExpressions dynamicVisitor{dynamic};
    body->accept(&changesVisitor);
    body->accept(&readsVisitor);
    body->accept(&dynamicVisitor);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(reads.empty());
    EXPECT_TRUE(dynamic.empty());
}
