// Compile time of a large generated model: a process template with local
// arrays, functions with loops and guards with quantifiers, instantiated a few
// hundred times, plus large global arrays. The model is parsed and checked
// once; each iteration runs the compile pass the model checker runs (twice:
// the second compile knows the clock count).

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/system.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Writes both sizes into the text as constants, so loops, quantifiers and arrays scale with them.
// Worker's parameter is left unbound on the system line, which gives one Worker per id_t value:
// 100 processes means 100 Workers plus one Driver. Both sizes must be at least 1, or the ranges
// ending in N-1 and M-1 are empty.
std::string generatedModel(int processes, int arraySize)
{
    const std::string n = std::to_string(processes);
    const std::string m = std::to_string(arraySize);
    // The modulo in step keeps indexes inside local: with M = 64 and k = 63 it increments entries
    // 63, 0, 1 and 2, then sets done to 63.
    return "const int N = " + n + ";\nconst int M = " + m +
           ";\ntypedef int[0,N-1] id_t;\n"
           "int[0,1000] load[N];\nbool busy[M];\nint table[M];\nchan go[N];\nbroadcast chan tick;\n"
           "int total() { int s = 0; for (i : int[0,M-1]) s += table[i]; return s; }\n"
           "process Worker(const id_t id) {\n"
           "  clock x, y;\n  int[0,M] done;\n  int local[M];\n"
           "  void step(int k) { int j; for (j = 0; j < 4; j++) { local[(k + j) % M] += 1; } done = k % M; }\n"
           "  state idle, run { x <= 10 }, wait { y <= 5 };\n  init idle;\n"
           "  trans idle -> run { guard forall (i : int[0,M-1]) local[i] < 100 && load[id] < 1000; "
           "sync go[id]?; assign x = 0, step(id); },\n"
           "        run -> wait { select k : int[0,3]; guard x >= 2 && exists (i : int[0,M-1]) busy[i] == false; "
           "assign busy[(id + k) % M] = true, y = 0, load[id] += k; },\n"
           "        wait -> idle { guard y > 1 && sum (i : int[0,M-1]) local[i] > 0; sync tick!; "
           "assign done = 0; };\n}\n"
           "process Driver() { state s; init s; trans s -> s { select i : id_t; sync go[i]!; }; }\n"
           "system Worker, Driver;\n";
}

struct LoadedModel {
    ZOLT::Document document;
    LoadedModel(int processes, int arraySize)
    {
        const std::string text = generatedModel(processes, arraySize);
        // A false result means rejection here; throwing keeps a broken model from being timed.
        if (!ZOLT::parse_model_buffer(text.c_str(), document, true))
            throw std::runtime_error(document.errors.empty() ? "rejected" : document.errors.front().msg);
    }
};

void CompileGeneratedModel(benchmark::State& state)
{
    const int processes = static_cast<int>(state.range(0));
    const int arraySize = static_cast<int>(state.range(1));
    LoadedModel model(processes, arraySize);
    size_t variables = 0;
    for (auto _ : state) {
        // A new compiler per iteration, so its construction is timed too and no compiler state
        // carries over.
        SystemCompiler compiler(model.document, CompilerSettings::fromEnvironment());
        auto first = compiler.compile(0).system;
        // Must be read before the reset below, which leaves first null.
        const int64_t clocks = static_cast<int64_t>(first->clocks.size() + first->hybridClocks.size());
        first.reset();
        auto system = compiler.compile(clocks).system;
        // Overwritten each time, so the "layout" counter shows one compile's variable count, not a
        // sum.
        variables = system->variables.size();
        benchmark::DoNotOptimize(system.get());
    }
    state.counters["processes"] = processes;
    state.counters["layout"] = static_cast<double>(variables);
}
// Arguments are processes, then array size: the second case triples the processes, the third
// quadruples the arrays.
BENCHMARK(CompileGeneratedModel)->Args({100, 64})->Args({300, 64})->Args({300, 256})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
