#include "compiler/scalarsets.h"

#include <algorithm>

using namespace ZOLT::Constants;

void ScalarsetInfo::beginDimension(const ZOLT::type_t& indexType)
{
    const bool scalar = indexType.is(SCALAR);
    if (scalar)
        ++scalarsetCount;
    dimensions.push_back(scalar);
}

void ScalarsetInfo::endDimension()
{
    if (!dimensions.empty())
        dimensions.pop_back();
}

void ScalarsetInfo::pushIndex(int32_t i) { indexStack.push_back(i); }

void ScalarsetInfo::popIndex()
{
    if (!indexStack.empty())
        indexStack.pop_back();
}

std::vector<int32_t> ScalarsetInfo::currentIndices() const
{
    // Only the indices of scalarset dimensions count.
    std::vector<int32_t> out;
    const size_t n = std::min(dimensions.size(), indexStack.size());
    for (size_t k = 0; k < n; ++k)
        if (dimensions[k])
            out.push_back(indexStack[k]);
    return out;
}

void ScalarsetInfo::addVariable(const ZOLT::type_t&, std::shared_ptr<Variable> variable)
{
    auto indices = currentIndices();
    if (!indices.empty())
        entries.push_back(Entry{Entry::Kind::Variable, std::move(variable), 0, std::move(indices)});
}

void ScalarsetInfo::addClock(int32_t clockIndex)
{
    auto indices = currentIndices();
    if (!indices.empty())
        entries.push_back(Entry{Entry::Kind::Clock, nullptr, clockIndex, std::move(indices)});
}

void ScalarsetInfo::addLocation(int32_t processIndex)
{
    auto indices = currentIndices();
    if (!indices.empty())
        entries.push_back(Entry{Entry::Kind::Location, nullptr, processIndex, std::move(indices)});
}
