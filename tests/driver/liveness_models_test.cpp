// Liveness and leads-to verdicts on compiled models of our own, with a small
// breadth-first reachability search standing in for the model checker's.

#include "driver/filter_registry.h"
#include "driver/leadsto_checker.h"
#include "driver/liveness_checker.h"
#include "driver/model_checker.h"
#include "driver/stop_sinks.h"
#include "driver/verification_job.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/property_keys.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/css.h"
#include "storage/discrete_storage.h"
#include "storage/passed_list.h"
#include "zones/data_allocator.h"

#include "test_job.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>

namespace keys = pipeline::keys;

namespace {

// Reads the file through stream-buffer iterators, which keep whitespace and line breaks as they
// are. A file that cannot be opened yields an empty string, not an exception.
std::string modelText(const std::string& name)
{
    std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An expression whose value comes from a C++ function over the symbolic state, so a test can state
// a property without parsing a query. Only evaluate() does real work; visiting and printing do
// nothing.
class Predicate : public Expression {
public:
    explicit Predicate(std::function<bool(const SymbolicState&)> f) : Expression(true, true, false), f(std::move(f)) {}
    void accept(ExpressionVisitor&) override {}
    // There is no negated form to ask for. A test that needs "not q" builds it itself, through the
    // negated flag of Compiled::in().
    std::shared_ptr<Expression> negate() override { return nullptr; }
    int32_t evaluate(EvaluationContext& c) override { return f(*c.getSymbolicState()) ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out; }

private:
    std::function<bool(const SymbolicState&)> f;
};

using velmor::test::TestJob;

// Has the shape of a registry factory: the context is ignored, and the unique_ptr takes over the
// raw pointer that makeCSSPassedList() returns.
std::unique_ptr<pipeline::Connectable> exactPassedList(const SearchContext&)
{
    return std::unique_ptr<pipeline::Connectable>(storage::makeCSSPassedList());
}

// Creates the named filter and casts it to the type the caller links against. On a mismatch the
// element is deleted before null is returned, so it does not leak.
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
        passed = storage::makeCSSPassedList();
        add(passed);
    }
    // EXPRESSION and STOP are noted here and still passed on to the elements. COLOR_STATE_SET is
    // held back because the passed list of this search gets a set of its own in start().
    void setProperty(const pipeline::Property& property) override
    {
        // The property carries a plain pointer; shared_from_this() makes this search a co-owner,
        // so the expression stays alive as long as it is the target.
        if (auto* expression = property.as(keys::EXPRESSION)) target = (*expression)->shared_from_this();
        if (property.as(keys::STOP)) stopped = true;
        if (property.as(keys::COLOR_STATE_SET)) return;  // the nested checker's set
        setPropertyAll(elements, property);
    }
    // Links the elements into one chain: transition, copy, successor, delay, extrapolation, passed
    // list. The member system must be set before this call, because the storage is built from it.
    void start() override
    {
        transition->setSink(copy);
        copy->setSink(successor);
        successor->setSink(delay);
        delay->setSink(extrapolation);
        extrapolation->setSink(passed);
        // What leaves the passed list is both recorded there and queued for expansion, under the
        // same state pointer. put() takes from the front of the queue while this appends at the
        // back, which makes the search breadth first.
        passed->setSinkFunction([this](Successor* s) {
            passed->add(s->state);
            waiting.push_back(s->state);
            return true;
        });
        // A fresh set for each start, so states stored by an earlier search cannot hide states
        // from this one.
        css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                             storage::makeDiscreteStorage(system, 1));
        passed->setProperty({keys::COLOR_STATE_SET, css});
        // A STOP left over from an earlier search would otherwise end the loop in put() before its
        // first state.
        stopped = false;
        startAll(elements);
    }
    void finish() override
    {
        // A stopped search leaves states in the queue that were never expanded. No filter will
        // receive them any more, so they are recycled here.
        for (SymbolicState* s : waiting) SymbolicState::recycle(s);
        waiting.clear();
        passed->clear();
        finishAll(elements);
    }
    bool put(Successor* initial) override
    {
        // The initial state enters at the delay filter, past transition, copy and successor, since
        // no edge has been taken yet. It comes back through the passed list's sink into the queue,
        // which starts the loop below.
        delay->put(initial);
        while (!waiting.empty() && !stopped) {
            SymbolicState* s = waiting.front();
            waiting.pop_front();
            // The target is evaluated on a clone, so that on a hit the clone can go to the sink
            // while s itself remains for expansion. On a miss the clone is recycled at once.
            SymbolicState* probe = s->clone();
            SymbolicEvalContext context(probe);
            if (target->evaluate(context) != 0) {
                Successor hit{probe, pipeline::emptyTransition(), nullptr};
                sink->put(&hit);
            } else {
                SymbolicState::recycle(probe);
            }
            // Runs after a hit as well, even one that led to STOP, because the flag is tested only
            // before the next state is taken. Successors queued by this last step are left to
            // finish().
            transition->put(s);
        }
        return true;
    }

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

// One parsed model with its checker and a filter registry adapted to these tests. The document is
// declared first and therefore destroyed last, after the checker made over it.
struct Compiled {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;
    FilterConfiguration registry;

    explicit Compiled(const std::string& xml)
    {
        // The tracker is a namespace-level object that outlives a single parse, so it is restarted
        // for each model.
        ZOLT::position_tracker.restart();
        // EXPECT rather than ASSERT: googletest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(ZOLT::parse_xml_buffer(xml.c_str(), document, true, {}), 0);
        checker = std::make_shared<ModelChecker>(document, VerificationOptions());
        checker->initialise();
        checker->prepare(false);
        registry = checker->filters();
        registry.setFactory(filter_names::PASSED_LIST, exactPassedList);
        registry.setFactory(filter_names::EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    }
    System* system() { return checker->getSystem(); }
    // Looks a location up by its exact name. The process index is not checked and must be below
    // the number of processes; an unknown name fails the test and gives null.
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
        // The comparison with negated acts as an exclusive or: in L1, in(0, "L1") gives true and
        // in(0, "L1", true) gives false. The predicate holds a pointer into this model's system,
        // so it must not outlive the Compiled object.
        return std::make_shared<Predicate>(
            [=](const SymbolicState& s) { return (s.getLocation(process) == l) != negated; });
    }

    /// E[] phi from the initial state: whether a witness exists.
    bool exists(const std::shared_ptr<Expression>& phi)
    {
        ZOLT::PropInfo query;
        auto job = std::make_shared<TestJob>(std::move(query));
        // The deleter does nothing because the system belongs to the model checker; the shared_ptr
        // only serves the storage's interface.
        std::shared_ptr<System> shared(system(), [](System*) {});
        auto css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                                  storage::makeDiscreteStorage(shared, 1));
        std::unique_ptr<LivenessChecker> checker(makeLivenessChecker(registry));
        checker->setProperty({keys::SYSTEM, system()});
        checker->setProperty({keys::COLOR_STATE_SET, css});
        TraceStopSink out(checker.get());
        checker->setSink(&out);
        checker->setProperty({keys::JOB, job.get()});
        checker->setProperty({keys::EXPRESSION, phi.get()});
        checker->start();
        Successor initial{system()->initialSymbolicState(), pipeline::emptyTransition(), nullptr};
        checker->put(&initial);
        checker->finish();
        return out.found;
    }

    /// p --> q, nested search inside "not q". Answers whether it holds.
    bool leadsTo(const std::shared_ptr<Expression>& p, const std::shared_ptr<Expression>& notQ)
    {
        ZOLT::PropInfo query;
        auto job = std::make_shared<TestJob>(std::move(query));
        // Order matters: p is the first expression of the job and "not q" the second. The
        // constants merely fill the place of the parsed expressions, which these predicates do not
        // have.
        job->addExpression(ZOLT::expression_t::createConstant(1), p);
        job->addExpression(ZOLT::expression_t::createConstant(1), notQ);
        std::shared_ptr<System> shared(system(), [](System*) {});
        auto css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                                  storage::makeDiscreteStorage(shared, 1));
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
        // The sink receives counterexamples here: a p-state from which some run stays in "not q".
        // Finding one means the property fails, hence the negation, unlike in exists().
        return !out.found;
    }
};

std::string fischer(int n)
{
    std::string text = modelText("fischer.xml");
    const std::string from = "const int N = 4;";
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    // With n = 2 the declaration becomes "const int N = 2;". If the text is not there, at is npos
    // and replace() throws std::out_of_range after the failure above is recorded.
    text.replace(at, from.size(), "const int N = " + std::to_string(n) + ";");
    return text;
}

TEST(LivenessModels, TrainGateApproachLeadsToCrossing)
{
    Compiled m(modelText("train_gate.xml"));
    // The second argument is the negation of the goal: "not Cross" stands for "leads to Cross".
    EXPECT_TRUE(m.leadsTo(m.in(0, "Appr"), m.in(0, "Cross", true)));
    // Safe is left only when the train wants to: it may stay there for ever.
    EXPECT_FALSE(m.leadsTo(m.in(0, "Safe"), m.in(0, "Appr", true)));
}

TEST(LivenessModels, FischerRequestDoesNotLeadToTheCriticalSection)
{
    for (int n : {2, 3, 4}) {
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
    // A<> phi is the dual of E[] not phi, so a witness that avoids L1 for ever refutes A<> P.L1.
    EXPECT_TRUE(lasso.exists(lasso.in(0, "L1", true)));    // A<> P.L1 fails
    EXPECT_FALSE(lasso.exists(lasso.in(0, "L1")));         // E[] P.L1: not even the initial state
    EXPECT_FALSE(lasso.leadsTo(lasso.in(0, "L0"), lasso.in(0, "L1", true)));

    Compiled deadlock(modelText("liveness_deadlock.xml"));
    // exists() judges runs from the initial state only, whereas the leads-to check on the next
    // line starts from wherever Stuck is reached.
    EXPECT_FALSE(deadlock.exists(deadlock.in(0, "Stuck")));
    EXPECT_FALSE(deadlock.leadsTo(deadlock.in(0, "Stuck"), deadlock.in(0, "Start", true)));  // deadlock inside
    EXPECT_FALSE(deadlock.leadsTo(deadlock.in(0, "Start"), deadlock.in(0, "Stuck", true)));  // divergence

    Compiled idle(modelText("liveness_divergence.xml"));
    EXPECT_TRUE(idle.exists(idle.in(0, "Idle")));
    EXPECT_FALSE(idle.leadsTo(idle.in(0, "Idle"), idle.in(0, "Done", true)));
    // With a constant false p the reachability search has no hit to hand on, so the answer is yes
    // even though Idle can avoid Done.
    EXPECT_TRUE(idle.leadsTo(makeConstant(0), idle.in(0, "Done", true)));
    EXPECT_TRUE(idle.leadsTo(idle.in(0, "Done"), idle.in(0, "Idle", true)));
}

}  // namespace
