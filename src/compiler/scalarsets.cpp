/*
 * Files what a compile lays out under the scalarset values it is indexed by. beginDimension opens
 * an entry on a stack, pushIndex sets its current value, and the add methods write into the
 * pending map of each open scalarset dimension, so one item can be collected at several nesting
 * levels. endDimension appends the innermost entry's pending lists to the elements of the record
 * that getScalarset found or made. Calls must nest properly, since pushIndex and endDimension act
 * on the innermost dimension.
 */
#include "compiler/scalarsets.h"

#include "compiler/system_compiler.h"

using namespace ZOLT::Constants;

namespace {

/// Below references and prefixes (const, meta, ...): the labelled type, if any.
ZOLT::type_t namedPart(ZOLT::type_t t)
{
    while (!t.empty() && (t.getKind() == REF || t.isPrefix()) && t.size() > 0) t = t[0];
    return t;
}

}  // namespace

bool ScalarsetInfo::sameScalarset(const ZOLT::type_t& a, const ZOLT::type_t& b)
{
    const ZOLT::type_t x = namedPart(a), y = namedPart(b);
    if (x.empty() || y.empty()) return false;
    if (x == y) return true;
    // Two uses of one type name match by label even where x == y does not hold. Empty types match
    // nothing, not even each other.
    return x.getKind() == LABEL && y.getKind() == LABEL && x.getLabel(0) == y.getLabel(0);
}

ScalarsetInfo::Scalarset& ScalarsetInfo::getScalarset(const ZOLT::type_t& type)
{
    for (Scalarset& s : scalarsets)
        if (sameScalarset(s.type, type)) return s;
    const auto [lo, hi] = type.getRange();
    const int64_t lower = compiler->evaluateConstant(lo), upper = compiler->evaluateConstant(hi);
    Scalarset s;
    s.type = type;
    // Both bounds are inclusive: 0..3 gives 4 elements, and an inverted range such as 0..-1 gives
    // a record with none.
    s.size = upper >= lower ? static_cast<uint64_t>(upper - lower + 1) : 0;
    s.elements.resize(s.size);
    for (uint64_t i = 0; i < s.size; ++i) s.elements[i].index = static_cast<uint32_t>(i);
    // A list keeps its nodes in place as it grows; the Scalarset pointers in open dimensions rely
    // on that.
    scalarsets.push_back(std::move(s));
    return scalarsets.back();
}

void ScalarsetInfo::beginDimension(const ZOLT::type_t& indexType)
{
    open.push_back(Dimension{indexType.is(SCALAR) ? &getScalarset(indexType) : nullptr, 0, {}});
}

void ScalarsetInfo::endDimension()
{
    if (open.empty()) return;
    Dimension& d = open.back();
    if (d.scalarset != nullptr) {
        for (auto& [value, entry] : d.pending) {
            // Values outside the scalarset's range have no element to go to.
            if (value < 0 || static_cast<uint64_t>(value) >= d.scalarset->size) continue;
            Element& e = d.scalarset->elements[static_cast<size_t>(value)];
            // Appended, not assigned, because several arrays over one scalarset share its
            // elements.
            e.locations.insert(e.locations.end(), entry.locations.begin(), entry.locations.end());
            e.clocks.insert(e.clocks.end(), entry.clocks.begin(), entry.clocks.end());
            e.variables.insert(e.variables.end(), entry.variables.begin(), entry.variables.end());
        }
    }
    open.pop_back();
}

bool ScalarsetInfo::collecting() const
{
    for (const Dimension& d : open)
        if (d.scalarset != nullptr) return true;
    return false;
}

void ScalarsetInfo::pushIndex(int32_t i)
{
    if (!open.empty()) open.back().current = i;
}

// Nothing to undo: the next pushIndex overwrites the current value.
void ScalarsetInfo::popIndex() {}

ScalarsetInfo::Element& ScalarsetInfo::pendingOf(Dimension& d) { return d.pending[d.current]; }

void ScalarsetInfo::addVariable(const ZOLT::type_t& type, std::shared_ptr<Variable> variable)
{
    if (type.is(SCALAR)) getScalarset(type).data.push_back(variable);
    for (Dimension& d : open)
        if (d.scalarset != nullptr) pendingOf(d).variables.push_back(variable);
}

void ScalarsetInfo::addClock(int32_t clockIndex)
{
    for (Dimension& d : open)
        if (d.scalarset != nullptr) pendingOf(d).clocks.push_back(clockIndex);
}

void ScalarsetInfo::addLocation(int32_t processIndex)
{
    for (Dimension& d : open)
        if (d.scalarset != nullptr) pendingOf(d).locations.push_back(processIndex);
}

void ScalarsetInfo::clearCompilerList() { open.clear(); }
