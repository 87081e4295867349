// Liveness and leads-to verdicts on compiled models of our own, with a small
// breadth-first reachability search standing in for the model checker's.

#include "driver/search/filter_registry.h"
#include "driver/liveness/leadsto_checker.h"
#include "driver/liveness/liveness_checker.h"
#include "driver/model_checker.h"
#include "driver/search/stop_sinks.h"
#include "driver/jobs/verification_job.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/property_keys.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/clock_expressions.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "storage/css.h"
#include "storage/discrete_storage.h"
#include "storage/passed_list.h"
#include "zones/data_allocator.h"

#include "test_job.h"

#include "test_backends.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace keys = pipeline::keys;

namespace {

// Slurps a whole model file from the test models directory through stream buffer iterators, line
// breaks and all. A file that cannot be opened gives an empty string and raises no error here.
std::string modelText(const std::string& name)
{
    std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lets a plain C++ function over the symbolic state stand where the checkers expect an expression,
// such as "process 0 is in this location". It can only be evaluated: a visitor learns nothing from
// it, it prints nothing, and negate() gives null, so a test that needs the negation must build a
// second predicate, as in() does with its negated flag.
class Predicate : public Expression {
public:
    explicit Predicate(std::function<bool(const SymbolicState&)> f) : Expression(true, true, false), f(std::move(f)) {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return nullptr; }
    // Reads the state out of the context, so it must be evaluated in a context that carries a
    // symbolic state. The answer is 1 or 0, as the callers compare it with 0.
    int32_t evaluate(EvaluationContext& c) override { return f(*c.getSymbolicState()) ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out; }

private:
    std::function<bool(const SymbolicState&)> f;
};

using velmor::test::TestJob;

// Has the signature the registry wants for a factory; the context goes unused because this passed
// list needs nothing from it. The raw pointer is wrapped at once so that the caller owns it.
std::unique_ptr<pipeline::Connectable> exactPassedList(const SearchContext&)
{
    return std::unique_ptr<pipeline::Connectable>(storage::makeCSSPassedList());
}

// Creates the registered element and checks by dynamic_cast that it has the filter type the caller
// will wire. An element of another type is deleted here and null comes back, so nothing leaks; on
// success the caller takes the raw pointer.
template <typename T>
T* made(const FilterConfiguration& registry, const char* name)
{
    pipeline::Connectable* element = registry.create(name);
    T* typed = dynamic_cast<T*>(element);
    if (typed == nullptr) delete element;
    return typed;
}

/// Breadth-first search; every reached state that satisfies EXPRESSION goes
/// (as a copy) to the sink, until STOP.
class BfsReachability : public pipeline::CompoundFilter<Successor, Successor> {
public:
    // Only creates the elements and adds them to the compound, which lets setPropertyAll, startAll
    // and finishAll reach them. The links between them are made later, in start().
    explicit BfsReachability(const FilterConfiguration& registry)
    {
        transition = made<pipeline::Filter<SymbolicState, Successor>>(registry, "transition-filter");
        add(transition);
        copy = made<pipeline::Filter<Successor, Successor>>(registry, "copy-filter");
        add(copy);
        successor = made<pipeline::Filter<Successor, Successor>>(registry, "successor-filter");
        add(successor);
        delay = made<pipeline::Filter<Successor, Successor>>(registry, "delay-filter");
        add(delay);
        extrapolation = made<pipeline::Filter<Successor, Successor>>(registry, "extrapolation-filter");
        add(extrapolation);
        // Made directly and not through the registry, because start() and finish() call add() and
        // clear(), which need the passed list's own type.
        passed = storage::makeCSSPassedList();
        add(passed);
    }
    void setProperty(const pipeline::Property& property) override
    {
        // The property carries a raw pointer. Taking a shared one from it keeps the expression
        // alive for put(), and requires that the expression is already held by a shared_ptr.
        if (auto* expression = property.as(keys::EXPRESSION)) target = (*expression)->shared_from_this();
        // Only raises a flag: put() looks at it before it takes the next waiting state, so the
        // state in hand is still finished.
        if (property.as(keys::STOP)) stopped = true;
        // Returning before setPropertyAll keeps that set from the passed list here, which gets a
        // store of its own in start(). With a shared one, states reached by this search would
        // count as explored by the nested search.
        if (property.as(keys::COLOR_STATE_SET)) return;  // the nested checker's set
        setPropertyAll(elements, property);
    }
    // Closes the search into a ring: transition, copy, successor, delay, extrapolation, passed
    // list, and from there back into the waiting queue that put() feeds to the transition filter.
    // The system field must be set before this call, since the store is built from it.
    void start() override
    {
        transition->setSink(copy);
        copy->setSink(successor);
        successor->setSink(delay);
        delay->setSink(extrapolation);
        extrapolation->setSink(passed);
        // Receives what the passed list lets through as new. The state is recorded in the list, so
        // that a later arrival can be recognised, and queued at the back, which makes the search
        // breadth first.
        passed->setSinkFunction([this](Successor* s) {
            passed->add(s->state);
            waiting.push_back(s->state);
            return true;
        });
        css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                             storage::makeDiscreteStorage(
                                                 system, DiscreteRepresentation::compressed));
        passed->setProperty({keys::COLOR_STATE_SET, css});
        // Clears a STOP left from an earlier search, which would otherwise keep the loop in put()
        // from running at all.
        stopped = false;
        startAll(elements);
    }
    void finish() override
    {
        // A STOP can end put() with states still queued. They were never handed to the transition
        // filter, so they go back to the pool here.
        for (SymbolicState* s : waiting) SymbolicState::recycle(s);
        waiting.clear();
        passed->clear();
        finishAll(elements);
    }
    // Runs the whole search before it returns: take the oldest state, test it against the target,
    // send a copy if it matches, then expand it. Matching states are expanded too, so one run can
    // deliver many hits.
    bool put(Successor* initial) override
    {
        // The initial state has no transition to fire, so it joins the ring at the delay filter
        // and reaches the queue through the passed list like any successor.
        delay->put(initial);
        while (!waiting.empty() && !stopped) {
            SymbolicState* s = waiting.front();
            waiting.pop_front();
            // The sink takes over the state it is sent, while the original is still needed for
            // expansion below; hence the test runs on a clone.
            SymbolicState* probe = s->clone();
            SymbolicEvalContext context(probe);
            if (target->evaluate(context) != 0) {
                Successor hit{probe, pipeline::emptyTransition(), nullptr};
                // The nested search runs inside this call and may send STOP back through
                // setProperty() before it returns.
                sink->put(&hit);
            } else {
                // A probe that was not sent has no other holder, so it is recycled here.
                SymbolicState::recycle(probe);
            }
            // Done even if STOP has just arrived: s has left the queue, so finish() would no
            // longer find it.
            transition->put(s);
        }
        return true;
    }

    // Set from outside before start(), which builds the discrete storage from it.
    std::shared_ptr<System> system;

private:
    pipeline::Filter<SymbolicState, Successor>* transition;
    pipeline::Filter<Successor, Successor>* copy;
    pipeline::Filter<Successor, Successor>* successor;
    pipeline::Filter<Successor, Successor>* delay;
    pipeline::Filter<Successor, Successor>* extrapolation;
    storage::PassedList* passed;
    std::shared_ptr<storage::CSS> css;
    std::shared_ptr<Expression> target;
    std::deque<SymbolicState*> waiting;
    bool stopped = false;
};

// One model taken from text to a runnable system, with the two kinds of query the tests ask of it.
// Each query builds its own checker and its own store, so several can be asked of one Compiled
// without one seeing what another explored.
struct Compiled {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;
    FilterConfiguration registry;

    /// A model in XML, or (xml false) in the plain text form.
    explicit Compiled(const std::string& model, bool xml = true)
    {
        // The tracker is global to the parser, so it is reset before each model; otherwise
        // positions would run on from the model parsed before.
        ZOLT::position_tracker.restart();
        if (xml) {
            // The two parsers report success in opposite ways: this one with 0, the plain text one
            // with true.
            EXPECT_EQ(ZOLT::parse_xml_buffer(model.c_str(), document, true, {}), 0);
        } else {
            EXPECT_TRUE(ZOLT::parse_model_buffer(model.c_str(), document, true)) << model;
        }
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), velmor::test::symbolicBackends());
        checker->initialise();
        checker->prepare(false);
        registry = checker->filters();
        // Replaces two entries of the checker's own configuration: the passed list by the exact
        // one above, the extrapolation by the filter from the pipeline.
        registry.setFactory(filter_names::PASSED_LIST, exactPassedList);
        registry.setFactory(filter_names::EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    }
    System* system() { return checker->getSystem(); }
    // Finds a location by its name within one process. A wrong name is reported as a test failure
    // on the spot, with the name in the message.
    const Location* location(size_t process, const std::string& name)
    {
        for (const Location* l : system()->processes[process]->locations)
            if (l->getName() == name) return l;
        ADD_FAILURE() << "no location " << name;
        return nullptr;
    }
    std::shared_ptr<Expression> in(size_t process, const std::string& name, bool negated = false)
    {
        const Location* l = location(process, name);
        // The name is looked up once, and the predicate then compares pointers. The != works as an
        // exclusive or: in the location with negated set, true != true gives false; elsewhere
        // false != true gives true.
        return std::make_shared<Predicate>(
            [=](const SymbolicState& s) { return (s.getLocation(process) == l) != negated; });
    }

    /// E[] phi from the initial state: whether a witness exists. With `plain`
    /// the loop test tries every stacked state step by step; `tests` counts them.
    bool exists(const std::shared_ptr<Expression>& phi, bool plain = false, uint64_t* tests = nullptr)
    {
        ZOLT::PropInfo query;
        auto job = std::make_shared<TestJob>(std::move(query));
        // The deleter does nothing because the system stays with the ModelChecker; a normal
        // shared_ptr would delete it a second time.
        std::shared_ptr<System> shared(system(), [](System*) {});
        auto css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                                  storage::makeDiscreteStorage(
                                                      shared, DiscreteRepresentation::compressed));
        // Hides the member of the same name for the rest of the method. system() still goes to the
        // ModelChecker, as it is a member function.
        std::unique_ptr<LivenessChecker> checker(makeLivenessChecker(registry));
        checker->dfsStack().usePlainForms(plain);
        checker->setProperty({keys::SYSTEM, system()});
        checker->setProperty({keys::COLOR_STATE_SET, css});
        TraceStopSink out(checker.get());
        checker->setSink(&out);
        checker->setProperty({keys::JOB, job.get()});
        // Has to come before start(), which throws a Bug when no expression is set.
        checker->setProperty({keys::EXPRESSION, phi.get()});
        checker->start();
        Successor initial{system()->initialSymbolicState(), pipeline::emptyTransition(), nullptr};
        checker->put(&initial);
        checker->finish();
        // Adds to the caller's counter and does not overwrite it, so a test can sum over many
        // models.
        if (tests != nullptr) *tests += checker->dfsStack().loopTests();
        return out.found;
    }

    /// p --> q, nested search inside "not q". Answers whether it holds.
    bool leadsTo(const std::shared_ptr<Expression>& p, const std::shared_ptr<Expression>& notQ)
    {
        ZOLT::PropInfo query;
        auto job = std::make_shared<TestJob>(std::move(query));
        // The order of these two calls matters: expression 0 is p, which picks the start states,
        // and expression 1 is "not q", which the nested search must stay inside.
        job->addExpression(ZOLT::expression_t::createConstant(1), p);
        job->addExpression(ZOLT::expression_t::createConstant(1), notQ);
        std::shared_ptr<System> shared(system(), [](System*) {});
        auto css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                                  storage::makeDiscreteStorage(
                                                      shared, DiscreteRepresentation::compressed));
        // Declared before the checker that gets its address, so it is destroyed after it.
        BfsReachability reach(registry);
        reach.system = shared;
        std::unique_ptr<LeadsToChecker> checker(makeLeadsToChecker(&reach, registry));
        checker->setProperty({keys::SYSTEM, system()});
        checker->setProperty({keys::COLOR_STATE_SET, css});
        TraceStopSink out(checker.get());
        checker->setSink(&out);
        checker->setProperty({keys::JOB, job.get()});
        checker->start();
        Successor initial{system()->initialSymbolicState(), pipeline::emptyTransition(), nullptr};
        checker->put(&initial);
        checker->finish();
        // A trace here is a run that satisfies p and then avoids q for ever, which is a
        // counterexample; the property holds when none turns up.
        return !out.found;
    }
};

// Changes the number of processes by editing the model text: for n = 2 the declaration becomes
// "const int N = 2;". The model must contain the searched line letter for letter; without it the
// expectation fails and replace() throws std::out_of_range.
std::string fischer(int n)
{
    std::string text = modelText("fischer.xml");
    const std::string from = "const int N = 4;";
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, from.size(), "const int N = " + std::to_string(n) + ";");
    return text;
}

TEST(LivenessModels, TrainGateApproachLeadsToCrossing)
{
    Compiled m(modelText("train_gate.xml"));
    // The third argument of in() negates: the nested search looks for a run that stays out of
    // Cross for ever.
    EXPECT_TRUE(m.leadsTo(m.in(0, "Appr"), m.in(0, "Cross", true)));
    // Safe is left only when the train wants to: it may stay there for ever.
    EXPECT_FALSE(m.leadsTo(m.in(0, "Safe"), m.in(0, "Appr", true)));
}

TEST(LivenessModels, FischerRequestDoesNotLeadToTheCriticalSection)
{
    for (int n : {2, 3, 4}) {
        // N is a constant in the text, so every size needs a model compiled afresh.
        Compiled m(fischer(n));
        EXPECT_FALSE(m.leadsTo(m.in(0, "req"), m.in(0, "cs", true))) << n;
    }
    Compiled m(fischer(2));
    EXPECT_TRUE(m.leadsTo(makeConstant(0), m.in(0, "cs", true)));  // vacuous: no state satisfies p
}

TEST(LivenessModels, LassoDeadlockAndDivergenceModels)
{
    Compiled lasso(modelText("liveness_lasso.xml"));
    EXPECT_TRUE(lasso.exists(lasso.in(0, "L0")));          // E[] P.L0
    // A<> q and E[] not q are opposites, so a witness that never visits L1 shows that A<> fails.
    EXPECT_TRUE(lasso.exists(lasso.in(0, "L1", true)));    // A<> P.L1 fails
    EXPECT_FALSE(lasso.exists(lasso.in(0, "L1")));         // E[] P.L1: not even the initial state
    EXPECT_FALSE(lasso.leadsTo(lasso.in(0, "L0"), lasso.in(0, "L1", true)));

    Compiled deadlock(modelText("liveness_deadlock.xml"));
    EXPECT_FALSE(deadlock.exists(deadlock.in(0, "Stuck")));
    EXPECT_FALSE(deadlock.leadsTo(deadlock.in(0, "Stuck"), deadlock.in(0, "Start", true)));  // deadlock inside
    EXPECT_FALSE(deadlock.leadsTo(deadlock.in(0, "Start"), deadlock.in(0, "Stuck", true)));  // divergence

    Compiled idle(modelText("liveness_divergence.xml"));
    EXPECT_TRUE(idle.exists(idle.in(0, "Idle")));
    EXPECT_FALSE(idle.leadsTo(idle.in(0, "Idle"), idle.in(0, "Done", true)));
    EXPECT_TRUE(idle.leadsTo(makeConstant(0), idle.in(0, "Done", true)));
    EXPECT_TRUE(idle.leadsTo(idle.in(0, "Done"), idle.in(0, "Idle", true)));
}

/// Two processes, each a ring of a few locations whose edges mostly wait at
/// least 1 on the process's own clock, and reset it; B may reset the shared clock z
/// on one edge.
std::string randomPair(std::mt19937& rng)
{
    // Both ends are included. Each call advances the shared generator, so adding, dropping or
    // reordering calls changes every model that follows.
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string text = "clock z;\n";
    for (const char* name : {"A", "B"}) {
        const int n = uniform(1, 3);
        // Picks the one edge of B that also resets z, in about half of the models. For A, and for
        // B otherwise, it is -1, which no edge index equals.
        const int resetsZ = *name == 'B' && uniform(0, 1) == 1 ? uniform(0, n - 1) : -1;
        std::string states;
        std::string trans;
        for (int i = 0; i < n; ++i) {
            const int wait = uniform(1, 2);
            // The invariant's bound is the guard's wait plus 0 to 2, so the guard can be met
            // before the invariant runs out: a wait of 2 and an extra 1 give x <= 3 with x >= 2.
            states += (i ? ", L" : "L") + std::to_string(i) + " { x <= " + std::to_string(wait + uniform(0, 2)) + " }";
            std::string guard = "x >= " + std::to_string(wait);
            std::string assign = i == resetsZ ? "x = 0, z = 0" : "x = 0";
            // Now and then an edge that need not wait, for cycles that take no time.
            if (uniform(0, 3) == 0) guard = "x >= 0";
            // The modulo closes the ring: with n = 3 the edge from L2 goes to L0, and with n = 1
            // the single edge is a loop on L0.
            trans += (i ? ",\n  L" : "  L") + std::to_string(i) + " -> L" + std::to_string((i + 1) % n) + " { guard " +
                     guard + "; assign " + assign + "; }";
        }
        // Never enabled: gives z a constant above the bounds of the queries,
        // which the extrapolation would otherwise not know.
        if (*name == 'A') trans += ",\n  L0 -> L0 { guard z > 100 && x < 0; }";
        text += std::string("process ") + name + "() {\n  clock x;\n  state " + states + ";\n  init L0;\n  trans\n" +
                trans + ";\n}\n";
    }
    return text + "system A, B;\n";
}

// The fast loop test (stacked states passed over in ranges, cycles decided on
// the round relation) against the plain one on generated models, with E[]
// of a clock bound, where one process runs round while a clock grows.
TEST(LivenessModels, FastLoopTestAgreesWithThePlainOne)
{
    // A fixed seed makes a failure repeatable. The distributions are left to the standard library,
    // though, so another library may generate other models from it.
    std::mt19937 rng(20261213);
    uint64_t fastTests = 0;
    uint64_t plainTests = 0;
    int witnesses = 0;
    for (int k = 0; k < 30; ++k) {
        const std::string text = randomPair(rng);
        Compiled m(text, false);
        ASSERT_NE(m.system(), nullptr);
        uint32_t clock = 0;
        for (size_t i = 0; i < m.system()->clocks.size(); ++i)
            if (m.system()->clocks[i]->getName() == "z") clock = static_cast<uint32_t>(i);
        // Index 0 is the reference clock, so it doubles as "not found" in the search above.
        ASSERT_NE(clock, 0u);
        const int bound = std::uniform_int_distribution<int>(4, 24)(rng);
        // Reads z - 0 < bound, a strict limit. The largest bound, 24, stays below the 100 in A's
        // guard that the extrapolation learns from.
        auto phi = std::make_shared<SimpleConstraintExpr>(clock, 0, dbm::dbm_bound_ls(bound));
        const bool fast = m.exists(phi, false, &fastTests);
        // The model text goes into the message, as the generated model exists nowhere else.
        EXPECT_EQ(fast, m.exists(phi, true, &plainTests)) << "clock " << clock << " < " << bound << "\n" << text;
        witnesses += fast ? 1 : 0;
    }
    // Between 6 and 24 of the 30 models must have a witness; were all answers alike, the agreement
    // above would prove little.
    EXPECT_GT(witnesses, 5);  // both answers come up
    EXPECT_LT(witnesses, 25);
    EXPECT_LT(fastTests, plainTests);  // ranges of stacked states were passed over
}

}  // namespace
