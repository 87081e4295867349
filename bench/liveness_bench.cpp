// The liveness search (E[] phi) on Fischer's protocol compiled from text: the
// nested search of "P(1).req --> P(1).cs" (which does not hold: P(1) can wait
// for ever) from a state where P(1) has just entered req. States per second
// and heap allocations per state. LargeConstant runs whole liveness checks
// whose expression compares a clock with a constant C of growing size.

#include "../tests/support/test_backends.h"
#include "driver/search/filter_registry.h"
#include "driver/liveness/liveness_checker.h"
#include "driver/model_checker.h"
#include "driver/search/stop_sinks.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/property_keys.h"
#include "runtime/evaluation_context.h"
#include "runtime/clock_expressions.h"
#include "runtime/variable.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/css.h"
#include "storage/discrete_storage.h"
#include "storage/passed_list.h"
#include "zones/data_allocator.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace keys = pipeline::keys;

// The model text for n processes. P is listed with its parameter open, which gives one instance
// per pid from 1 to n; P(1) has index 0. The clock t is not reset by any edge, so from time 100 on
// no process can go from A to req.
std::string fischer(int n)
{
    return "const int N = " + std::to_string(n) +
           ";\ntypedef int[1,N] pid_t;\nconst int k = 2;\nint id;\nclock t;\n"
           "process P(const pid_t pid) {\n  clock x;\n"
           "  state A, req { x <= k }, wait, cs;\n  init A;\n"
           "  trans A -> req { guard id == 0 && t < 100; assign x = 0; },\n"
           "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard x > k && id == pid; },\n"
           "        cs -> A { assign id = 0; };\n}\nsystem P;\n";
}

// Wraps a C++ function as an expression, so that phi can be given without parsing a query. It can
// be evaluated but not taken apart: accept does not call the visitor and negate returns null, so
// it suits code that just evaluates it.
class Lambda : public Expression {
public:
    explicit Lambda(std::function<int32_t(EvaluationContext&)> f) : Expression(true, true, false), f(std::move(f)) {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return nullptr; }
    int32_t evaluate(EvaluationContext& c) override { return f(c); }
    std::ostream& print(std::ostream& out) const override { return out; }

private:
    std::function<int32_t(EvaluationContext&)> f;
};

class CountingJob : public AbstractJob {
public:
    using AbstractJob::AbstractJob;
    void resetTelemetry() override {}
    // Each progress call counts as one state in the counters of run.
    void progress() override { ++steps; }
    void fail(const std::string&) override {}
    uint64_t steps = 0;
};

// Has the signature of a filter factory; the context is not needed.
std::unique_ptr<pipeline::Connectable> exactPassedList(const SearchContext&)
{
    return std::unique_ptr<pipeline::Connectable>(storage::makeCSSPassedList());
}

// The document is declared before the checker built from it, so it is destroyed later.
struct Loaded {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;
    FilterConfiguration registry;

    explicit Loaded(int n)
    {
        // The tracker is global and several models are parsed in one process, so it is restarted
        // before each parse.
        ZOLT::position_tracker.restart();
        const std::string text = fischer(n);
        // This entry point returns a true value on success.
        if (!ZOLT::parse_model_buffer(text.c_str(), document, true)) throw std::runtime_error("model rejected");
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), velmor::test::symbolicBackends());
        checker->initialise();
        // The system and the filters are used after initialise and prepare, in this order.
        checker->prepare(false);
        registry = checker->filters();
        // Replaces two factories: the passed list becomes the one that works on the colour state
        // set, which run hands over as COLOR_STATE_SET.
        registry.setFactory(filter_names::PASSED_LIST, exactPassedList);
        registry.setFactory(filter_names::EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    }
    System* system() { return checker->getSystem(); }
    // Returns the position in the system's clock list, which serves as the clock's index in
    // constraints. An unknown name throws, with the known names in the message.
    uint32_t clock(const std::string& name)
    {
        for (size_t i = 0; i < system()->clocks.size(); ++i)
            if (system()->clocks[i]->getName() == name) return static_cast<uint32_t>(i);
        std::string all;
        for (auto* c : system()->clocks) all += c->getName() + " ";
        throw std::runtime_error("no clock " + name + " in " + all);
    }
    // The process index starts at 0, so P(1) is process 0.
    Location* location(int process, const std::string& name)
    {
        for (Location* l : system()->processes[process]->locations)
            if (l->getName() == name) return l;
        throw std::runtime_error("no location " + name);
    }
};

void run(benchmark::State& state, const std::function<std::shared_ptr<Expression>(Loaded&)>& phiOf)
{
    Loaded model(static_cast<int>(state.range(0)));
    Location* req = model.location(0, "req");
    System* system = model.system();
    // Made once and kept for all iterations; the checkers get a plain pointer to it, so it has to
    // outlive them.
    std::shared_ptr<Expression> phi = phiOf(model);
    uint64_t steps = 0;
    uint64_t allocations = 0;
    bool found = false;
    for (auto _ : state) {
        ZOLT::PropInfo query;
        auto job = std::make_shared<CountingJob>(std::move(query));
        // The ModelChecker keeps the system. This pointer has a deleter that does nothing, since a
        // normal one would destroy the system at the end of the first iteration.
        std::shared_ptr<System> shared(system, [](System*) {});
        // A new state set, job and checker per iteration: with a kept set, the second iteration
        // would meet the states of the first and have less to search.
        auto css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                                  storage::makeDiscreteStorage(
                                                      shared, DiscreteRepresentation::compressed));
        std::unique_ptr<LivenessChecker> checker(makeLivenessChecker(model.registry));
        checker->setProperty({keys::SYSTEM, system});
        checker->setProperty({keys::COLOR_STATE_SET, css});
        TraceStopSink out(checker.get());
        // The sink and all properties are in place before start, and start comes before the put.
        checker->setSink(&out);
        checker->setProperty({keys::JOB, job.get()});
        checker->setProperty({keys::EXPRESSION, phi.get()});
        checker->start();
        // P(1) has just entered req: where the leads-to check starts its nested search.
        SymbolicState* initial = system->initialSymbolicState();
        // Process 0 is placed in req directly, without taking the edge from A.
        initial->setLocation(0, req);
        Successor s{initial, pipeline::emptyTransition(), nullptr};
        // Allocations are counted around the put alone. The time has no such limit: it includes
        // making the checker, start and finish.
        const uint64_t before = bench::allocationCount();
        checker->put(&s);
        allocations += bench::allocationCount() - before;
        checker->finish();
        steps += job->steps;
        // Overwritten in each iteration, so the witness counter shows the last one; the steps are
        // summed over all.
        found = out.found;
    }
    state.counters["states/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["states"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
    // Without any steps the quotient would be 0 / 0, so 0 is reported.
    state.counters["allocs/state"] = steps ? static_cast<double>(allocations) / static_cast<double>(steps) : 0.0;
    state.counters["witness"] = found ? 1 : 0;
}

// phi is 1 as long as P(1) is outside cs. A witness is a run on which it stays outside for ever,
// so the counter should be 1.
void NeverEntersCs(benchmark::State& state)
{
    run(state, [](Loaded& m) {
        Location* cs = m.location(0, "cs");
        return std::make_shared<Lambda>(
            [cs](EvaluationContext& c) { return c.getSymbolicState()->getLocation(0) != cs ? 1 : 0; });
    });
}

// The bound is encoded as the constant shifted left by one, with the low bit set for "less or
// equal": (12 << 1) | 1 = 25, where 24 would mean t < 12. With clock 0 as the second clock the
// constraint reads t - 0 <= 12. The guard t < 100 does not cut anything within this bound.
void TimeBoundedRunsEnd(benchmark::State& state)
{
    // E[] t <= 12 with a clock t that is never reset: every run leaves it
    // (each visit to cs costs time), so the search explores everything.
    run(state, [](Loaded& m) { return std::make_shared<SimpleConstraintExpr>(m.clock("t"), 0, (12 << 1) | 1); });
}

// The protocol of fischer() without the clock t and its guard, so the zones have one clock per
// process besides the reference clock. A change to the protocol has to be made in both texts.
std::string plainFischer(int n)
{
    return "const int N = " + std::to_string(n) +
           ";\ntypedef int[1,N] pid_t;\nconst int k = 2;\nint id;\n"
           "process P(const pid_t pid) {\n  clock x;\n"
           "  state A, req { x <= k }, wait, cs;\n  init A;\n"
           "  trans A -> req { guard id == 0; assign x = 0; },\n"
           "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard x > k && id == pid; },\n"
           "        cs -> A { assign id = 0; };\n}\nsystem P;\n";
}

/// The whole check of "E[] P(1).x < C" on two Fischer processes, as the model
/// checker runs it for a client (without progress reports).
void LargeConstant(benchmark::State& state)
{
    const std::string text_query = "E[] P(1).x < " + std::to_string(state.range(0));
    // Points into text_query, which therefore must stay unchanged until the label is set at the
    // end.
    const char* query = text_query.c_str();
    ZOLT::Document document;
    ZOLT::position_tracker.restart();
    const std::string text = plainFischer(2);
    if (!ZOLT::parse_model_buffer(text.c_str(), document, true)) throw std::runtime_error("model rejected");
    auto checker = std::make_shared<ModelChecker>(document, VerificationOptions(), velmor::test::symbolicBackends());
    checker->initialise();
    auto parser = checker->makePropertyBuilder();
    int32_t status = 0;
    for (auto _ : state) {
        // Parsed in each iteration, because the job takes the property by move. The parse and the
        // check are both timed.
        parser->parse(query);
        if (!document.errors.empty()) throw std::runtime_error("query rejected");
        auto job = std::make_shared<CountingJob>(std::move(parser->getProperties().back()));
        checker->run(job);
        // The status of the last iteration is the one reported.
        status = job->status;
    }
    state.SetLabel(query);
    state.counters["status"] = status;
}

// The model is the same for all four constants, so differences in time come from C alone.
BENCHMARK(LargeConstant)->Arg(100)->Arg(300)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The argument is the number of processes, here and in NeverEntersCs.
BENCHMARK(TimeBoundedRunsEnd)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(NeverEntersCs)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
