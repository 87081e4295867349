/*
 * Implements a state made of discrete values and a federation of clock zones: pooled creation and
 * copying, comparison, the passing of time, clock constraints and assignments, and text output.
 * create and copy take states from the System's statePool and recycle puts them back with an empty
 * zone. Cost, cost rates and stopped clocks are evaluated through a SymbolicEvalContext laid over
 * the state itself. Clock operations compare their indices with the zone's dimension, as the
 * System can name clocks that the zone does not contain.
 */
#include "runtime/symbolic_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "runtime/clock_accessor.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/bound.h"
#include "zones/mingraph.h"
#include "zones/small_buffer.h"

namespace {

constexpr int32_t zoneInfinity = dbm::dbm_INFINITY;
constexpr const char* tightenNever = "SymbolicState::tightenDouble should never be called";
constexpr const char* satisfiesNever = "SymbolicState::satisfiesDouble should never be called";
constexpr const char* noClockValue = "Clock value is not available in symbolic state";
constexpr const char* strangeRelation = "Strange result from relation";

ZOLT::position_t at(const ZOLT::position_t* pos) { return pos != nullptr ? *pos : ZOLT::position_t{}; }

std::string clockName(const System* system, uint32_t clock)
{
    if (clock < system->clockCount()) return system->getClock(clock)->getName();
    return "clock[" + std::to_string(clock) + "]";
}

// The finiteness test is needed because trunc leaves an infinity unchanged, which would then pass
// as a whole number.
bool integral(double x) { return std::isfinite(x) && std::trunc(x) == x; }

// Pooled states almost always have the source's sizes already; copying the
// elements then skips the capacity and size bookkeeping of vector assignment.
// The few integers of most models are copied one by one, without a call.
template <typename T>
inline __attribute__((always_inline)) void assignElements(std::vector<T>& to, const std::vector<T>& from)
{
    // The memcpy below is defined only for trivially copyable elements.
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t n = from.size();
    if (to.size() != n) {
        to = from;
        return;
    }
    T* out = to.data();
    const T* in = from.data();
    switch (n) {
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    case 0: return;
    case 2: out[1] = in[1]; [[fallthrough]];
    case 1: out[0] = in[0]; return;
    default: std::memcpy(out, in, n * sizeof(T));
    }
}

}  // namespace

// ---------------------------------------------------------------- life cycle

SymbolicState::SymbolicState(System* system)
    : DiscreteState(system), zone(static_cast<dbm::cindex_t>(system->clocks.size()))
{
}

SymbolicState::~SymbolicState() = default;

void SymbolicState::destroyPooled(SymbolicState* state) { delete state; }

void SymbolicState::clean()
{
    const auto dim = static_cast<dbm::cindex_t>(system->clocks.size());
    // Skipped when the zone is already empty in the right dimension, as recycle leaves it unless
    // the number of clocks has changed since.
    if (!zone.isEmpty() || zone.getDimension() != dim) zone.setEmptyWithDimension(dim);
    userTag = 0;
    partitionTag = 0;
    storeIndex = -1;
    userWords.clear();
    // Comes before the fills, which run over whatever lengths the vectors have by then.
    resize();
    std::fill(locations.begin(), locations.end(), nullptr);
    std::fill(ints.begin(), ints.end(), 0);
    std::fill(metas.begin(), metas.end(), 0);
    std::fill(doubles.begin(), doubles.end(), 0.0);
}

namespace {

/// The most recently recycled state as recycle left it, or null.
SymbolicState* fromPool(System* system)
{
    auto& pool = system->statePool;
    if (pool.empty()) return nullptr;
    SymbolicState* state = pool.back();
    // Apart from the zone and userWords the state still holds the values of its last use, so the
    // caller has to clean or overwrite it.
    pool.pop_back();
    return state;
}

}  // namespace

SymbolicState* SymbolicState::create(System* system)
{
    if (SymbolicState* state = fromPool(system)) {
        state->clean();
        return state;
    }
    // Registered on the allocating path, so the deleter is in place before this state can enter
    // the pool.
    system->statePoolDeleter = &SymbolicState::destroyPooled;
    return new SymbolicState(system);
}

void SymbolicState::recycle(SymbolicState* state)
{
    // Release the DBMs now rather than when the state is reused.
    const auto dim = state->zone.getDimension();
    if (!state->zone.isEmpty()) state->zone.setEmptyWithDimension(dim);
    state->userWords.clear();
    // The pool holds the state from here on. The caller must drop its pointer, since a later
    // create or copy on this System can hand the state out again.
    state->system->statePool.push_back(state);
}

SymbolicState* SymbolicState::copy() const
{
    // A pooled state needs no clean: every field clean resets is written below.
    SymbolicState* result = fromPool(system);
    // Reached with an empty pool, so create goes on to allocate and also registers the pool's
    // deleter.
    if (result == nullptr) result = create(system);
    copyDiscreteTo(*result);
    result->zone = zone;
    return result;
}

// Copies everything but the zone, which copy and operator= assign themselves. A field added to the
// state has to be added here too, or a copy built on a pooled state would keep the value of its
// previous use.
void SymbolicState::copyDiscreteTo(SymbolicState& other) const
{
    if (&other == this) return;
    assignElements(other.locations, locations);
    assignElements(other.ints, ints);
    assignElements(other.metas, metas);
    assignElements(other.doubles, doubles);
    other.storeIndex = storeIndex;
    other.userTag = userTag;
    other.partitionTag = partitionTag;
    assignElements(other.userWords, userWords);
}

SymbolicState& SymbolicState::operator=(const SymbolicState& other)
{
    if (this != &other) {
        other.copyDiscreteTo(*this);
        zone = other.zone;
    }
    return *this;
}

// ------------------------------------------------------------ comparisons

bool SymbolicState::equalsDiscrete(const SymbolicState& other) const
{
    // Metas and doubles are not compared, so states that differ only in those count as equal.
    return locations == other.locations && ints == other.ints;
}

dbm::relation_t SymbolicState::relation(const SymbolicState& other) const
{
    using namespace dbm;
    // Settles the answer before the zones are compared: zones say nothing about each other when
    // locations or integers differ.
    if (!equalsDiscrete(other)) return dbm_DIFFERENT;
    const int code = zone.relation(other.zone);
    // The zones' relation comes back as a plain int, so its range is checked before the cast to
    // the enum.
    if (code < dbm_DIFFERENT || code > dbm_EQUAL) throw Bug(strangeRelation);
    const auto r = static_cast<relation_t>(code);
    if (system->stateCost() == nullptr) return r;
    switch (r) {
    case dbm_DIFFERENT: return dbm_DIFFERENT;
    // A larger zone counts as a superset only if it costs no more. At cost 5 against 7 it stays a
    // superset; at 9 against 7 neither state covers the other and the result is dbm_DIFFERENT. The
    // subset case mirrors this.
    case dbm_SUPERSET: return other.cost() >= cost() ? dbm_SUPERSET : dbm_DIFFERENT;
    case dbm_SUBSET: return cost() < other.cost() ? dbm_DIFFERENT : dbm_SUBSET;
    case dbm_EQUAL: break;
    }
    // With equal zones the cheaper state covers the dearer one: cost 8 against 3 makes this state
    // the subset.
    const int32_t a = cost();
    const int32_t b = other.cost();
    if (a > b) return dbm_SUBSET;
    if (b > a) return dbm_SUPERSET;
    return dbm_EQUAL;
}

int32_t SymbolicState::cost() const
{
    Variable* const costVariable = system->stateCost();
    if (costVariable == nullptr) return 0;
    SymbolicEvalContext context(const_cast<SymbolicState*>(this));
    return costVariable->evaluate(context);
}

// ------------------------------------------------------------- time, edges

void SymbolicState::delay()
{
    // Spares models without stopwatches the evaluation at each delay. When stoppedClocks returns
    // false, control falls through to the plain up.
    if (system->hasStopwatches) {
        SymbolicEvalContext context(this);
        // One bit per clock, rounded up to whole words: 33 clocks give 2 words, and the buffer
        // takes twice that, zeroed.
        const size_t words = (system->clocks.size() + 31) / 32;
        base::SmallBuffer<uint32_t, 8> bits(2 * words, 0u);
        if (system->stoppedClocks(context, bits.data())) {
            system->stopwatchesUsed = true;
            zone.upStopped(bits.data());
            return;
        }
    }
    zone.up();
}

// Looks at where the processes of the transition's edges stand now, not at where the edges lead.
// One process at a loop entry is enough for false, and so is a transition without edges.
bool SymbolicState::avoidsLoopEntries(Transition t) const
{
    if (!t || t[0] == nullptr) return false;
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
        const Edge& edge = **e;
        const size_t p = edge.process != nullptr ? static_cast<size_t>(edge.process->getIndex())
                                                 : static_cast<size_t>(edge.source->getProcessIndex());
        // A process index is INT_MAX until it is assigned, which lands past the locations; such an
        // edge does not affect the answer.
        if (p >= locations.size()) continue;
        const Location* current = locations[p];
        if (current != nullptr && current->isLoopEntry()) return false;
    }
    return true;
}

int32_t SymbolicState::costRate()
{
    SymbolicEvalContext context(this);
    uint32_t sum = 0;  // wrap-around like every int32 sum of the runtime
    for (Location* l : locations) {
        // Added as unsigned because signed overflow is undefined: 2147483647 plus 1 comes out as
        // -2147483648 after the cast back.
        if (l != nullptr && l->costRate) sum += static_cast<uint32_t>(l->costRate->evaluate(context));
    }
    return static_cast<int32_t>(sum);
}

// ---------------------------------------------------------- zone operations

void SymbolicState::requireZoneClock(uint32_t clock, const ZOLT::position_t* pos) const
{
    if (clock < zone.getDimension()) return;
    const std::string name = clockName(system, clock);
    throw SymbolicEvaluationError("When using symbolic methods only ordinary clocks can be used here:\nclock " + name +
                                      " is not part of the zone",
                                  at(pos), name, -1);
}

bool SymbolicState::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    // The whole list is checked before the zone is touched, so a refused constraint leaves the
    // state unchanged.
    for (size_t k = 0; k < n; ++k) {
        requireZoneClock(constraints[k].i, nullptr);
        requireZoneClock(constraints[k].j, nullptr);
    }
    return zone.constrainAll(constraints, n);
}

bool SymbolicState::tightenDouble(uint32_t, uint32_t, bool, double) { throw Bug(tightenNever); }

bool SymbolicState::satisfies(uint32_t i, uint32_t j, int32_t raw)
{
    requireZoneClock(i, nullptr);
    requireZoneClock(j, nullptr);
    return zone.intersectsConstraint(i, j, raw);
}

bool SymbolicState::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound)
{
    // SymbolicEvalContext hands on only the infinite bound, which is encoded here as a raw bound
    // for the integer test. Any other value arriving here is reported as a Bug.
    if (integral(bound) && bound == zoneInfinity) return satisfies(i, j, dbm::dbm_bound(zoneInfinity, strict));
    throw Bug(satisfiesNever);
}

void SymbolicState::setClock(uint32_t i, int32_t value)
{
    // A write to a clock outside the zone is ignored, while copyClock refuses such a clock,
    // because a copy needs both clocks in the matrix.
    if (i < zone.getDimension()) zone.assignValue(i, value);
}

void SymbolicState::copyClock(uint32_t i, uint32_t j)
{
    requireZoneClock(i, nullptr);
    requireZoneClock(j, nullptr);
    zone.assignClock(i, j);
}

void SymbolicState::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    // 3.0 is passed on as 3, while 2.5 and -1.0 are refused. The range is tested before the cast,
    // since converting a double that does not fit int32_t is undefined.
    if (integral(value) && value >= 0 && value <= zoneInfinity) {
        setClock(i, static_cast<int32_t>(value));
        return;
    }
    const std::string name = clockName(system, i);
    std::ostringstream message;
    message << "Symbolic methods cannot use values other than integers.\n"
            << "SymbolicState: clock: " << name << " attempted set to " << value;
    throw SymbolicEvaluationError(message.str(), at(pos), name, -1);
}

double SymbolicState::getClockDouble(uint32_t) { throw Bug(noClockValue); }

// ------------------------------------------------------------------ printing

std::ostream& SymbolicState::print(std::ostream& out) const
{
    DiscreteState::print(out);
    SystemClockAccessor names(system, const_cast<SymbolicState&>(*this));
    return out << zone.toString(names) << "\n";
}

std::ostream& SymbolicState::printReadable(std::ostream& out) const
{
    printLocations(out);
    if (!system->stateVariables.empty()) {
        out << "\n";
        printVariables(out);
    }
    // With two clocks or fewer, the reference clock included, no clock constraints are printed.
    if (system->clocks.size() <= 2) return out;
    out << "\n";
    SystemClockAccessor names(system, const_cast<SymbolicState&>(*this));
    const dbm::cindex_t dim = zone.getDimension();
    const auto time = static_cast<dbm::cindex_t>(system->timeClock);
    // Parentheses are needed only when several DBMs are joined by "or", as each is itself a list
    // joined by "and".
    const bool several = zone.size() > 1;
    bool firstDBM = true;
    for (const dbm::dbm_t& d : zone) {
        if (!firstDBM) out << " or ";
        firstDBM = false;
        if (several) out << "(";
        bool firstConstraint = true;
        for (dbm::cindex_t i = 0; i < dim; ++i) {
            for (dbm::cindex_t j = 0; j < dim; ++j) {
                // Leaves out the diagonal and, if there is a global time clock, each constraint
                // that involves it.
                if (i == j || (system->hasGlobalTimeClock() && (i == time || j == time))) continue;
                const int32_t raw = d(i, j);
                // A raw bound holds the value above its lowest bit, and that bit is set for a weak
                // bound: 11 means <= 5 and 10 means < 5.
                if ((raw >> 1) >= dbm::dbm_INFINITY) continue;
                const bool weak = (raw & 1) != 0;
                if (i == 0 && raw == dbm::dbm_LE_ZERO) continue;  // x >= 0 holds anyway
                if (!firstConstraint) out << " and ";
                firstConstraint = false;
                if (i != 0) {
                    out << names.getClockName(i);
                    if (j != 0) out << "-" << names.getClockName(j);
                    out << (weak ? "<=" : "<") << (raw >> 1);
                } else {
                    // Row 0 bounds 0 - x from above, so the constraint is turned round: raw -5
                    // means 0 - x <= -3 and prints as x>=3.
                    out << names.getClockName(j) << (weak ? ">=" : ">") << -(raw >> 1);
                }
            }
        }
        if (several) out << ")";
    }
    return out;
}

std::ostream& SymbolicState::dumpRaw(std::ostream& out, bool minimal) const
{
    for (const Location* l : locations) out << (l != nullptr ? l->getLocalIndex() : -1) << " ";
    out << "\n.\n";
    // An empty zone writes no entries, only the closing dot.
    if (!zone.isEmpty()) {
        const dbm::dbm_t& d = zone.const_dbmt();
        const dbm::cindex_t dim = d.getDimension();
        size_t count = 0;
        const uint32_t* graph = minimal ? d.getMinGraph(count) : nullptr;
        for (dbm::cindex_t i = 0; i < dim; ++i) {
            for (dbm::cindex_t j = 0; j < dim; ++j) {
                // The minimal graph has one bit per matrix entry, row by row: in dimension 8,
                // entry (4, 5) is bit 37, which is bit 5 of word 1. Entries with a clear bit
                // follow from the others and are skipped.
                const size_t k = size_t{i} * dim + j;
                if (graph != nullptr && ((graph[k >> 5] >> (k & 31)) & 1u) == 0) continue;
                const int32_t raw = d(i, j);
                if ((raw >> 1) >= dbm::dbm_INFINITY) continue;
                // Flipping the lowest bit makes 1 stand for strict in the output: <= 5, raw 11, is
                // written as 10, and < 5, raw 10, as 11.
                out << i << " " << j << " " << (raw ^ 1) << "\n.\n";
            }
        }
    }
    out << ".\n";
    SymbolicEvalContext context(const_cast<SymbolicState*>(this));
    auto dumpValue = [&](const Variable& v, int32_t cell) {
        // Skipped variables leave no placeholder, so whoever reads the dump has to apply the same
        // filters to match values with variables.
        if (v.getName().starts_with("#")) return;
        // A zone-based state holds no floating-point values.
        if (v.getKind() == Variable::FP || v.getKind() == Variable::SYSTEM_META_FP) return;
        out << v.getCell(context, cell, 0, nullptr) << " ";
    };
    // State variables come first and system metas second, with no separator in between, so the
    // order of these two calls is part of the format.
    forEachCell(system->stateVariables, dumpValue);
    forEachCell(system->systemMetaVariables, dumpValue);
    return out << "\n.\n";
}
