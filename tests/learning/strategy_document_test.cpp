// The bytes of the learned strategy document against a file kept beside the
// test models: tabs, escapes, the quoted form of values no learner knows, the
// precision the simple regressor sets, and no line feed at the end.

#include "engine_process.h"
#include "learning/strategy_document.h"
#include "learning/strategy_tree.h"
#include "learning_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using namespace learning_fixture;
using learning::actionIdentity;

namespace {

/// One process "P\"1" (a name that needs escaping) with two controllable
/// edges and a receiving one, and a Q-learning strategy with one learned key.
/// `edgesInOrder`: the first edge lies below the second in memory (the
/// learner keeps its entries in the order of the edges' addresses).
std::string writtenDocument(bool* edgesInOrder = nullptr)
{
    Model m(1);
    const int c = m.channel("c", true);
    Process& p = m.process("P\"1", 2);
    Edge* a = &controllable(m.edge(p, 0, 1));
    controllable(m.edge(p, 1, 0, -c));  // receives: no number
    Edge* b = &controllable(m.edge(p, 1, 1));
    m.finish();
    QSimple s(m.system.get(), nullptr, true);
    s.setStateVariables({makeConstant(3)}, {"n\\m"});
    LearningOptions options;
    const ValueVector none;
    s.addSample(key({3.0}), none, none, none, {}, 0, 1.0 / 3, 0, actionIdentity(a), 0, options);
    s.addSample(key({3.0}), none, none, none, {}, 0, 2.5, 0, actionIdentity(b), 0, options);
    s.addSample(key({3.0}), none, none, none, {}, 0, std::numeric_limits<double>::infinity(), 0,
                actionIdentity(nullptr), 0, options);
    if (edgesInOrder != nullptr) *edgesInOrder = actionIdentity(a) < actionIdentity(b);
    std::ostringstream out;
    s.print(out);
    return out.str();
}

TEST(StrategyDocument, BytesMatchTheKeptDocument)
{
    // Whichever edge lies first in memory, the entries come in the order of their numbers.
    const std::string expected = velmor::test::read_file(velmor::test::model_path("learned_document.json"));
    bool inOrder = true;
    EXPECT_EQ(writtenDocument(&inOrder), expected);
}

TEST(StrategyDocument, IsReadBackWithItsNames)
{
    std::istringstream in(writtenDocument());
    const learning::StrategyTree tree = learning::StrategyTree::parse(in);
    ASSERT_EQ(tree.actions().size(), 3u);
    EXPECT_EQ(tree.actions()[2], "WAIT");
    EXPECT_EQ(tree.stateVariables(), (std::vector<std::string>{"n\\m"}));
    const double k[] = {3.0};
    EXPECT_DOUBLE_EQ(tree.value(k, 1, nullptr, 0, 1), 2.5);
    EXPECT_TRUE(std::isnan(tree.value(k, 1, nullptr, 0, 2)));  // written as "inf"
}

}  // namespace
