#include "compiler/location_predicate.h"

#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "compiler/program_internal.h"

#include "runtime/discrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t maxEntries = uint64_t{1} << 16;
constexpr uint64_t maxValueEntries = uint64_t{1} << 12;
constexpr uint64_t maxWork = uint64_t{1} << 25;

/// How the table keeps its values.
enum class TableForm : uint8_t {
    bits,    ///< every value is 0 or 1: one bit each
    values,  ///< an int32 each
};

/// What an instruction of a candidate range does, as far as qualifying goes.
enum class Step : uint8_t {
    pure,          ///< computes on the stack, cannot fail
    jump,          ///< jmp or jmpz: forward within the range only
    locationRead,  ///< lid of a location's cell
    refused,       ///< anything else: the range is left to the machine
};

Step stepOf(Opcode op)
{
    switch (op) {
    case Opcode::Push:
    case Opcode::Plus:
    case Opcode::Minus:
    case Opcode::Mult:
    case Opcode::Band:
    case Opcode::Bor:
    case Opcode::Bxor:
    case Opcode::And:
    case Opcode::Xor:
    case Opcode::Lt:
    case Opcode::Le:
    case Opcode::Eq:
    case Opcode::Min:
    case Opcode::Max:
    case Opcode::Uminus:
    case Opcode::Not:
    case Opcode::Abs:
    case Opcode::Copy:
    case Opcode::Pop:
    case Opcode::Swap:
    case Opcode::Nop: return Step::pure;
    case Opcode::Jmp:
    case Opcode::Jmpz: return Step::jump;
    case Opcode::Lid: return Step::locationRead;
    default: return Step::refused;
    }
}

/// One tested process: its class is the position of its current location
/// among targets[first .. first + count), or count for any other location
/// and for none; the table index moves by `stride` per class.
struct Probe {
    uint32_t process;
    uint32_t first;
    uint32_t count;
    uint32_t stride;
};

/// The values of a range, one per combination of classes.
struct Table {
    TableForm form = TableForm::bits;
    std::vector<uint64_t> bits;
    std::vector<int32_t> values;
};

class LocationPredicate final : public ProgramExpression {
public:
    LocationPredicate(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                      IntervalSet writes, const std::vector<Probe>& probes, const std::vector<Location*>& targets,
                      uint32_t steps, Table table)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), steps(steps),
          table(std::move(table))
    {
        // Every process in its other class, less what its current location
        // takes off: a process is in at most one of its (distinct) locations.
        for (const Probe& p : probes) {
            lastProcess = std::max(lastProcess, p.process);
            allOther += p.count * p.stride;
            for (uint32_t c = 0; c < p.count; ++c)
                tests.push_back({p.process, (p.count - c) * p.stride, targets[p.first + c]});
        }
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        // Every instruction of the range but the halt may run: a limit that
        // could stop the machine before its halt leaves the range to it.
        if (context.discrete == nullptr || getProgram().getInstructionLimit() <= steps + 1 ||
            context.discrete->locations.size() <= lastProcess)
            return ProgramExpression::evaluate(context);
        uint32_t at = allOther;
        if (typeid(context) == typeid(SymbolicEvalContext)) {
            // That context's getLocation reads the state's locations: read them here.
            Location* const* locations = context.discrete->locations.data();
            for (const Test& t : tests)
                at -= locations[t.process] == t.location ? t.weight : 0;
        } else {
            for (const Test& t : tests)
                at -= context.getLocation(t.process) == t.location ? t.weight : 0;
        }
        if (table.form == TableForm::bits)
            return static_cast<int32_t>((table.bits[at / 64] >> (at % 64)) & 1u);
        return table.values[at];
    }

private:
    /// Process `process` in `location` moves the table index `weight` down.
    struct Test {
        uint32_t process;
        uint32_t weight;
        const Location* location;
    };

    std::vector<Test> tests;
    uint32_t allOther = 0;  // the table index with every process elsewhere
    uint32_t steps;         // instructions of the range without the halt
    uint32_t lastProcess = 0;
    Table table;
};

/// Runs the range once per combination of classes, `others[k]` standing for
/// probe k's other locations (null: an empty slot), and keeps the values;
/// nothing when a value cannot be kept. Throws what a run throws.
std::optional<Table> tabulate(const std::shared_ptr<Program>& program, uint32_t start,
                              const std::vector<Probe>& probes, const std::vector<Location*>& targets,
                              const std::vector<Location*>& others, uint32_t entries)
{
    DiscreteState scratch(program->getSystemPointer());
    for (const Probe& p : probes)
        if (p.process >= scratch.locations.size())
            return std::nullopt;
    EvaluationContext context(&scratch, nullptr);
    ProgramExpression plain(program, start, {}, {});
    std::vector<int32_t> found(entries);
    bool boolean = true;
    for (uint32_t at = 0; at < entries; ++at) {
        for (size_t k = 0; k < probes.size(); ++k) {
            const Probe& p = probes[k];
            const uint32_t c = at / p.stride % (p.count + 1);
            scratch.locations[p.process] = c < p.count ? targets[p.first + c] : others[k];
        }
        found[at] = plain.evaluate(context);
        boolean = boolean && (found[at] == 0 || found[at] == 1);
    }
    Table table;
    if (boolean) {
        table.bits.assign((entries + 63) / 64, 0);
        for (uint32_t at = 0; at < entries; ++at)
            table.bits[at / 64] |= static_cast<uint64_t>(found[at]) << (at % 64);
        return table;
    }
    if (entries > maxValueEntries)
        return std::nullopt;
    table.form = TableForm::values;
    table.values = std::move(found);
    return table;
}

/// The location that `lid cell` tests, with its process, when the cell is a
/// static process's location; null otherwise.
Location* testedBy(const program_internal::VariableTable& table, const System& system, uint32_t cell,
                   uint32_t& process)
{
    if (cell >= table.mainCount)
        return nullptr;
    Variable* run = table.find(static_cast<int32_t>(cell));
    auto* v = run == nullptr ? nullptr
                             : dynamic_cast<LocationVariable*>(run->cellVariable(static_cast<int32_t>(cell)));
    if (v == nullptr || v->isDynamic() || v->getLocation() == nullptr || v->getProcess() >= system.processes.size())
        return nullptr;
    process = static_cast<uint32_t>(v->getProcess());
    return v->getLocation();
}

}  // namespace

std::shared_ptr<Expression> makeLocationPredicate(const std::shared_ptr<Program>& program, uint32_t start,
                                                  IntervalSet& reads, IntervalSet& writes)
{
    const System* system = program->getSystemPointer();
    if (system == nullptr)
        return nullptr;
    const auto table = program_internal::variableTable(system);

    // The tested locations per process, the instruction starts and the jumps.
    std::vector<std::pair<uint32_t, Location*>> tests;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> targets;
    uint32_t halt = 0;
    for (uint32_t a = start;; a += 1 + Program::operandCount(program->opcodeAt(a))) {
        if (a >= program->size())
            return nullptr;
        const auto op = static_cast<Opcode>(program->opcodeAt(a));
        if (op == Opcode::Halt) {
            halt = a;
            break;
        }
        starts.push_back(a);
        switch (stepOf(op)) {
        case Step::pure: break;
        case Step::jump: {
            const uint32_t target = program->getWord(a + 1);
            if (target <= a)
                return nullptr;
            targets.push_back(target);
            break;
        }
        case Step::locationRead: {
            uint32_t process = 0;
            Location* l = testedBy(table, *system, program->getWord(a + 1), process);
            if (l == nullptr)
                return nullptr;
            tests.emplace_back(process, l);
            break;
        }
        case Step::refused: return nullptr;
        }
    }
    if (tests.empty())
        return nullptr;
    starts.push_back(halt);
    for (uint32_t t : targets)
        if (t > halt || !std::binary_search(starts.begin(), starts.end(), t))
            return nullptr;
    const auto steps = static_cast<uint32_t>(starts.size() - 1);

    // Probes in process order, each with its distinct locations.
    std::sort(tests.begin(), tests.end());
    tests.erase(std::unique(tests.begin(), tests.end()), tests.end());
    std::vector<Probe> probes;
    std::vector<Location*> tested;
    std::vector<Location*> others;
    uint64_t entries = 1;
    for (size_t k = 0; k < tests.size();) {
        const uint32_t process = tests[k].first;
        const Process& p = *system->processes[process];
        Probe probe{process, static_cast<uint32_t>(tested.size()), 0, static_cast<uint32_t>(entries)};
        for (; k < tests.size() && tests[k].first == process; ++k) {
            tested.push_back(tests[k].second);
            ++probe.count;
        }
        // Another location of the process stands for all of them; with
        // none, only an empty slot falls in that class.
        Location* other = nullptr;
        for (Location* l : p.locations)
            if (l != nullptr && std::find(tested.begin() + probe.first, tested.end(), l) == tested.end()) {
                other = l;
                break;
            }
        others.push_back(other);
        probes.push_back(probe);
        entries *= probe.count + 1;
        if (entries > maxEntries)
            return nullptr;
    }
    if (entries * std::max<uint64_t>(steps, 1) > maxWork)
        return nullptr;

    std::optional<Table> values;
    try {
        values = tabulate(program, start, probes, tested, others, static_cast<uint32_t>(entries));
    } catch (const std::exception&) {
        return nullptr;  // the machine meets it again on any state that gets there
    }
    if (!values)
        return nullptr;
    return std::make_shared<LocationPredicate>(program, start, std::move(reads), std::move(writes), probes, tested,
                                               steps, std::move(*values));
}

bool isLocationPredicate(const Expression& e) { return typeid(e) == typeid(LocationPredicate); }
