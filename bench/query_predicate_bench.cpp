// What a query's state predicate costs per state, as the query filter
// evaluates it: mutual exclusion of N trains (the train-gate model's
// locations), written out pair by pair (`!(Train(0).Cross && Train(1).Cross)
// && ...`) and quantified (`forall (i : id_t) forall (j : id_t) ...`), each
// as compiled and, for the written-out one, as the plain machine runs its
// code. The states are the shapes a search meets: at most one train crossing,
// the others anywhere else.

#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

enum class Form {
    writtenOut,       ///< the pairs, as compiled
    writtenOutPlain,  ///< the pairs' code on the machine
    quantified,       ///< forall i, forall j, as compiled
};

std::string trainGate(int n)
{
    return "const int N = " + std::to_string(n) +
           ";\ntypedef int[0, N - 1] id_t;\n"
           "process Train(const id_t id) { state Safe, Appr, Stop, Start, Cross; init Safe; }\n"
           "process Gate() { state Free, Occ; init Free; }\n"
           "system Train, Gate;\n";
}

std::string property(int n, Form form)
{
    if (form == Form::quantified)
        return "forall (i : id_t) forall (j : id_t) Train(i).Cross && Train(j).Cross imply i == j";
    std::string text;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            text += (text.empty() ? "" : " && ") + ("!(Train(" + std::to_string(i) + ").Cross && Train(" +
                                                    std::to_string(j) + ").Cross)");
    return text;
}

struct Compiled {
    ZOLT::Document document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
    std::shared_ptr<Expression> predicate;
    std::vector<SymbolicState*> states;

    Compiled(int n, Form form)
    {
        const std::string text = trainGate(n);
        if (!ZOLT::parse_model_buffer(text.c_str(), document, true))
            throw std::runtime_error("model rejected");
        compiler = std::make_unique<SystemCompiler>(document, CompilerSettings::fromEnvironment());
        system = compiler->compile(0).system;
        const std::string query = property(n, form);
        auto parsed = ZOLT::parse_expression(query.c_str(), document, true);
        if (!document.errors.empty())
            throw std::runtime_error("property rejected");
        Program& program = compiler->getProgram();
        const uint32_t start = program.size();
        predicate = compiler->compileExpression(parsed, false);
        if (form == Form::writtenOutPlain)
            predicate = std::make_shared<ProgramExpression>(program.shared_from_this(), start, IntervalSet{},
                                                            IntervalSet{});

        std::mt19937 rng(5);
        for (int k = 0; k < 1024; ++k) {
            SymbolicState* s = SymbolicState::create(system.get());
            const int crossing = static_cast<int>(rng() % static_cast<uint32_t>(2 * n));  // n and up: none
            for (int p = 0; p < n; ++p) {
                const auto& locations = system->processes[static_cast<size_t>(p)]->locations;
                s->setLocation(static_cast<size_t>(p), p == crossing ? locations[4] : locations[rng() % 4]);
            }
            s->setLocation(static_cast<size_t>(n), system->processes[static_cast<size_t>(n)]->locations[rng() % 2]);
            states.push_back(s);
        }
    }
    ~Compiled()
    {
        for (SymbolicState* s : states)
            SymbolicState::recycle(s);
    }
};

void QueryPredicate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Compiled c(n, static_cast<Form>(state.range(1)));
    size_t k = 0;
    int32_t held = 0;
    for (auto _ : state) {
        SymbolicEvalContext context(c.states[k]);
        held += c.predicate->evaluate(context);
        k = (k + 1) & 1023;
    }
    benchmark::DoNotOptimize(held);
    state.SetItemsProcessed(state.iterations());
}

void Forms(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"trains", "form"});
    for (int n : {4, 8, 12})
        for (Form f : {Form::writtenOut, Form::writtenOutPlain, Form::quantified})
            b->Args({n, static_cast<int64_t>(f)});
}

}  // namespace

BENCHMARK(QueryPredicate)->Apply(Forms);

BENCHMARK_MAIN();
