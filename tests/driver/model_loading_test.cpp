// The session's model loading and the model checker's compile at load.

#include "driver/engine_session.h"
#include "driver/jobs/job_result.h"
#include "driver/model_checker.h"
#include "model/document/document.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include "test_backends.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::string model(const std::string& name)
{
    std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string nta(const std::string& declaration)
{
    return "<nta><declaration>" + declaration +
           "</declaration><template><name>P</name><location id=\"a\"><name>a</name></location>"
           "<init ref=\"a\"/></template><system>system P;</system></nta>";
}

/// A handle that owns something: the session only holds and drops it.
std::shared_ptr<StrategyInterface> someStrategy()
{
    return std::shared_ptr<StrategyInterface>(std::make_shared<int>(1), nullptr);
}

struct SessionFixture : ::testing::Test {
    engine_session session;
    void SetUp() override { session.useBackends(velmor::test::symbolicBackends()); }
    void TearDown() override
    {
        session.releaseModelChecker();
        session.document.reset();
    }
};

TEST_F(SessionFixture, AValidModelGetsACompiledCheckerAndANewModelReplacesIt)
{
    ZOLT::Document& first = session.newXMLSystem(model("fischer.xml"));
    ASSERT_TRUE(first.getErrors().empty());
    ModelChecker& checker = session.modelChecker();
    EXPECT_EQ(&checker.getDocument(), session.document.get());
    EXPECT_EQ(checker.getSystem()->processes.size(), 4u);
    EXPECT_TRUE(checker.getSystem()->active);

    session.zone_strategy = someStrategy();
    session.strategy = someStrategy();
    ZOLT::Document& second = session.newXMLSystem(model("labels.xml"));
    EXPECT_TRUE(second.getErrors().empty());
    EXPECT_EQ(session.modelChecker().getSystem()->processes.size(), 1u);
    // The strategies pointed into the old system.
    EXPECT_EQ(session.zone_strategy.use_count(), 0);
    EXPECT_EQ(session.strategy.use_count(), 0);
}

TEST_F(SessionFixture, CompileErrorsAreRecordedAndLeaveNoSystem)
{
    ZOLT::Document& doc = session.newXMLSystem(nta("int[3,0] v;"));
    ASSERT_EQ(doc.getErrors().size(), 1u);
    EXPECT_EQ(doc.getErrors()[0].msg, "$Upper_bound_must_be_larger_than_lower_bound");
    // The checker made for the load keeps no system.
    if (session.model_checker) {
        EXPECT_THROW(session.model_checker->getSystem(), RuntimeException);
    }
}

TEST_F(SessionFixture, UnreadableTextsFailTheLoadAndGetNoCheckerLater)
{
    for (const std::string text : {"", "garbage", "<nta><declaration>int x;"}) {
        ZOLT::Document& doc = session.newXMLSystem(text);
        EXPECT_FALSE(doc.getErrors().empty()) << text;
        EXPECT_EQ(session.model_checker, nullptr) << text;
        // What an invalidating option change does: no checker over a broken document.
        session.makeModelChecker();
        EXPECT_EQ(session.model_checker, nullptr) << text;
        EXPECT_THROW(session.modelChecker(), RuntimeException);
    }
}

TEST_F(SessionFixture, ReleasingTheCheckerDropsTheStrategiesAndTheSystemCanBeRebuilt)
{
    ASSERT_TRUE(session.newXMLSystem(model("train_gate.xml")).getErrors().empty());
    session.zone_strategy = someStrategy();
    session.releaseModelChecker();
    EXPECT_EQ(session.zone_strategy.use_count(), 0);
    session.makeModelChecker();
    ASSERT_NE(session.model_checker, nullptr);
    ModelChecker& checker = session.modelChecker();
    checker.releaseSystem();
    EXPECT_THROW(checker.getSystem(), RuntimeException);
    checker.prepare(true);
    EXPECT_EQ(checker.getSystem()->processes.size(), 5u);
}

// A checker made anew for other options is made beside the old one: when it
// stands, the old one goes with its interned transitions; when the options
// are refused, the old one stays as it was, its system still active.
TEST_F(SessionFixture, AReplacedCheckerTakesItsTransitionsAlongAndARefusedOneStays)
{
    ASSERT_TRUE(session.newXMLSystem(model("fischer.xml")).getErrors().empty());
    const auto reached = [&] {
        return std::get<VerificationResult>(session.modelCheck("E<> P(1).cs")).status == ResultStatus::satisfied;
    };
    EXPECT_TRUE(reached());
    EXPECT_GT(Transition::tableSize(), 0u);
    session.reset_options("--extrapolation 2");
    EXPECT_EQ(Transition::tableSize(), 0u);
    EXPECT_TRUE(reached());

    const ModelChecker* kept = session.model_checker.get();
    const uint64_t interned = Transition::tableSize();
    EXPECT_THROW(session.reset_options("--extrapolation 2 --search-order 3 -C"), LogicError);
    EXPECT_EQ(session.model_checker.get(), kept);
    EXPECT_EQ(session.options.extrapolation, Extrapolation::difference);
    EXPECT_EQ(session.options.searchOrder, SearchOrder::breadthFirst);
    EXPECT_TRUE(session.modelChecker().getSystem()->active);
    EXPECT_EQ(Transition::tableSize(), interned);
    EXPECT_TRUE(reached());
    session.reset_options("");
}

}  // namespace

namespace {

/// Stored states of a full search of fischer.xml under the given options.
uint64_t storedStatesOfFullSearch(engine_session& session, const std::string& optionText)
{
    session.reset_options(optionText);
    session.newXMLSystem(model("fischer.xml"));
    const JobResult result = session.modelCheck("A[] not (P(1).cs && P(2).cs)");
    EXPECT_EQ(std::get<VerificationResult>(result).status, ResultStatus::satisfied) << optionText;
    const uint64_t stored = session.modelChecker().storedStates();
    session.releaseModelChecker();
    session.reset_options("");
    return stored;
}

}  // namespace

TEST_F(SessionFixture, TheAutomaticExtrapolationKeepsLowerAndUpperBoundsApart)
{
    const uint64_t automatic = storedStatesOfFullSearch(session, "");
    EXPECT_EQ(automatic, storedStatesOfFullSearch(session, "--extrapolation 4"));
    EXPECT_LT(automatic, storedStatesOfFullSearch(session, "--extrapolation 3"));
}

TEST_F(SessionFixture, AStartStateGetsTheSlotsOfTheMetaVariablesItsCheckAdds)
{
    ASSERT_TRUE(session.newXMLSystem(model("deadlock_chain.xml")).getErrors().empty());
    // Options handed to the living checker: shortest traces count depth in a
    // meta variable that only the next check adds, after the start state is made.
    VerificationOptions shortest = session.modelChecker().getOptions();
    shortest.traceKind = TraceKind::optimal;
    shortest.traceOptimality = TraceOptimality::shortest;
    session.setModelCheckerOptions(shortest);
    SymbolicState* start = session.initialSymbolicState();
    const System* system = session.modelChecker().getSystem();
    const uint64_t before = system->stateMetaSlotCount;
    const JobResult result = session.modelCheck("E<> P.C", PooledState(start));
    ASSERT_TRUE(std::holds_alternative<VerificationResult>(result));
    EXPECT_EQ(std::get<VerificationResult>(result).status, ResultStatus::satisfied);
    EXPECT_GT(system->stateMetaSlotCount, before);
    // The job keeps its start state until the next query.
    EXPECT_EQ(start->metas.size(), system->stateMetaSlotCount);
}
