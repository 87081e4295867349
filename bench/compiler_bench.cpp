// The bytecode machine on typical compiled code: ns per evaluation and
// instructions per second, threaded against switch dispatch, optimiser on
// against off.
//
// Variables are system meta variables (value kept in the variable object), so
// every access is a virtual call as for state variables. The clock-constraint
// case uses a minimal zone context of its own: each constraint narrows a raw
// DBM of 3, 10 or 20 clocks, as a symbolic context does.

#include "compiler/program.h"

#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/dbm_raw.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using Op = Opcode;

struct Ins {
    Op op;
    std::vector<int32_t> args;
};

constexpr int32_t A = 0;   // a0..a7: meta ints
constexpr int32_t ARR = 8; // arr[0..7]
constexpr int32_t FN = 16; // function entry

struct Machine {
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Program> program;
    EvaluationContext ctx;

    Machine(Dispatch d, bool optimise)
    {
        for (int i = 0; i < 16; ++i)
            add(std::make_shared<SystemMetaVariable>(0, -1000000, 1000000, "v" + std::to_string(i), true));
        add(std::make_shared<ConstantVariable>(0, true));
        program = std::make_shared<Program>(system);
        program->setDispatch(d);
        program->setOptimising(optimise);
    }

    void add(std::shared_ptr<Variable> v)
    {
        v->setId(static_cast<int32_t>(system->variables.size()));
        system->variables.push_back(std::move(v));
    }
    void set(int32_t k, int32_t v) { system->variables[k]->setValue(ctx, 0, v, nullptr); }

    uint32_t emit(const std::vector<Ins>& code)
    {
        const uint32_t start = program->label();
        for (const Ins& i : code) {
            switch (i.args.size()) {
            case 0: program->emit({}, i.op); break;
            case 1: program->emit({}, i.op, i.args[0]); break;
            case 2: program->emit({}, i.op, i.args[0], i.args[1]); break;
            default: program->emit({}, i.op, i.args[0], i.args[1], i.args[2]); break;
            }
        }
        return start;
    }

    /// Instructions from start to its halt (straight-line code).
    uint32_t length(uint32_t start) const
    {
        uint32_t n = 0;
        for (uint32_t a = start; program->opcodeAt(a) != static_cast<uint32_t>(Op::Halt);
             a += 1 + Program::operandCount(program->opcodeAt(a)))
            ++n;
        return n;
    }
};

void report(benchmark::State& state, double instructions)
{
    state.counters["insn"] = instructions;
    state.counters["insn/s"] =
        benchmark::Counter(instructions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

Dispatch dispatchOf(const benchmark::State& state) { return state.range(0) ? Dispatch::Threaded : Dispatch::Switch; }

// a0 < 1 + 2 && a1 <= 5 && !(a2 + 0): ten instructions once folded.
void BM_IntegerGuard(benchmark::State& state)
{
    Machine m(dispatchOf(state), state.range(1) != 0);
    const uint32_t start = m.emit({{Op::Lid, {A}}, {Op::Push, {1}}, {Op::Push, {2}}, {Op::Plus, {}}, {Op::Lt, {}},
                                   {Op::Lid, {A + 1}}, {Op::Push, {5}}, {Op::Le, {}}, {Op::And, {}},
                                   {Op::Lid, {A + 2}}, {Op::Push, {0}}, {Op::Plus, {}}, {Op::Not, {}}, {Op::And, {}},
                                   {Op::Halt, {}}});
    m.set(A, 2);
    m.set(A + 1, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.program->run(m.ctx, start));
    report(state, m.length(start));
}

// arr[a1] = arr[a1] + 1
void BM_ArrayUpdate(benchmark::State& state)
{
    Machine m(dispatchOf(state), state.range(1) != 0);
    const uint32_t start =
        m.emit({{Op::Push, {ARR}}, {Op::Lid, {A + 1}}, {Op::Push, {0}}, {Op::Plus, {}}, {Op::Array, {8, 1, 0}},
                {Op::Copy, {}}, {Op::Load, {}}, {Op::Push, {1}}, {Op::Plus, {}}, {Op::Store, {}}, {Op::Pop, {}},
                {Op::Halt, {}}});
    m.set(A + 1, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.program->run(m.ctx, start));
        m.set(ARR + 3, 0);
    }
    report(state, m.length(start));
}

// f(): s := 0; i := 0; while (i < 10) { s := s + i; i := i + 1 }; called once per evaluation.
void BM_FunctionWithLoop(benchmark::State& state)
{
    Machine m(dispatchOf(state), state.range(1) != 0);
    Program& p = *m.program;
    const int32_t s = A, i = A + 1;
    const uint32_t entry = m.emit({{Op::Push, {s}}, {Op::Push, {0}}, {Op::Store, {}}, {Op::Pop, {}},
                                   {Op::Push, {i}}, {Op::Push, {0}}, {Op::Store, {}}, {Op::Pop, {}}});
    const uint32_t loop = p.label();
    m.emit({{Op::Lid, {i}}, {Op::Push, {10}}, {Op::Lt, {}}});
    const uint32_t exit = p.size();
    m.emit({{Op::Jmpz, {0}}, {Op::Push, {s}}, {Op::Lid, {s}}, {Op::Lid, {i}}, {Op::Plus, {}}, {Op::Store, {}},
            {Op::Pop, {}}, {Op::Push, {i}}, {Op::Push, {1}}, {Op::Increment, {}}, {Op::Pop, {}},
            {Op::Jmp, {static_cast<int32_t>(loop)}}});
    p.patch(exit + 1, static_cast<int32_t>(p.label()));
    m.emit({{Op::Return, {}}});
    m.system->variables[FN]->initialise(m.ctx, static_cast<int32_t>(entry));
    const uint32_t start = m.emit({{Op::Push, {FN}}, {Op::Call, {}}, {Op::Lid, {s}}, {Op::Halt, {}}});

    // Executed instructions: the caller's three, the prologue, eleven tests
    // with their jmpz, ten turns of the rest of the body, and the return.
    uint32_t prologue = 0, test = 0, body = 0;
    for (uint32_t a = entry; a < loop; a += 1 + Program::operandCount(p.opcodeAt(a)))
        ++prologue;
    for (uint32_t a = loop; a < exit; a += 1 + Program::operandCount(p.opcodeAt(a)))
        ++test;
    for (uint32_t a = exit; p.opcodeAt(a) != static_cast<uint32_t>(Op::Return); a += 1 + Program::operandCount(p.opcodeAt(a)))
        ++body;
    const double executed = 3 + prologue + 11.0 * (test + 1) + 10.0 * (body - 1) + 1;

    for (auto _ : state)
        benchmark::DoNotOptimize(m.program->run(m.ctx, start));
    report(state, executed);
}

// A context over one raw DBM: clock constraints narrow it, as on a symbolic state.
class ZoneContext : public EvaluationContext {
public:
    explicit ZoneContext(uint32_t dim) : dim(dim), zone(dim * dim), initial(dim * dim)
    {
        dbm::dbm_init(initial.data(), dim);
    }
    void reset() { std::memcpy(zone.data(), initial.data(), zone.size() * sizeof(dbm::raw_bound_t)); }
    bool constrainAll(const dbm::clock_constraint_t* c, size_t n) override
    {
        return dbm::dbm_constrain_all(zone.data(), dim, c, n);
    }

private:
    uint32_t dim;
    std::vector<dbm::raw_bound_t> zone;
    std::vector<dbm::raw_bound_t> initial;
};

// x1 <= 5 && x2 - x1 < 3 && x_last >= 1, each as push i, push j, push b, cexpr.
void BM_ClockGuard(benchmark::State& state)
{
    Machine m(dispatchOf(state), state.range(1) != 0);
    const auto clocks = static_cast<uint32_t>(state.range(2));
    ZoneContext zone(clocks + 1);
    const int32_t last = static_cast<int32_t>(clocks);
    const uint32_t start = m.emit({{Op::Push, {1}}, {Op::Push, {0}}, {Op::Push, {5}}, {Op::Cexpr, {0}},
                                   {Op::Push, {2}}, {Op::Push, {1}}, {Op::Push, {3}}, {Op::Cexpr, {1}}, {Op::And, {}},
                                   {Op::Push, {0}}, {Op::Push, {last}}, {Op::Push, {-1}}, {Op::Cexpr, {0}},
                                   {Op::And, {}}, {Op::Halt, {}}});
    for (auto _ : state) {
        zone.reset();
        benchmark::DoNotOptimize(m.program->run(zone, start));
    }
    report(state, m.length(start));
}

void dispatchAndOptimiser(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threaded", "optimised"});
    for (int threaded : {1, 0})
        for (int optimised : {1, 0})
            b->Args({threaded, optimised});
}

void clocks(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threaded", "optimised", "clocks"});
    for (int threaded : {1, 0})
        for (int optimised : {1, 0})
            for (int n : {3, 10, 20})
                b->Args({threaded, optimised, n});
}

}  // namespace

BENCHMARK(BM_IntegerGuard)->Apply(dispatchAndOptimiser);
BENCHMARK(BM_ArrayUpdate)->Apply(dispatchAndOptimiser);
BENCHMARK(BM_FunctionWithLoop)->Apply(dispatchAndOptimiser);
BENCHMARK(BM_ClockGuard)->Apply(clocks);

BENCHMARK_MAIN();
