// The channel priority relation: a bit matrix over channel indices (0 is the
// default level), filled by the compiler, closed transitively and checked for
// cycles and totality once per compile.

#include "runtime/errors.h"
#include "runtime/system.h"

#include <boost/format.hpp>

namespace {
// Recovers the matrix side from its flat size as the smallest m, at least 1, whose square covers
// it: 16 cells give 4.
size_t priorityDimension(const System& s)
{
    size_t m = 1;
    while (m * m < s.channelPriorities.size())
        ++m;
    return m;
}
}  // namespace

// Row is the upper channel, column the lower: 2 over 1 in a side of 4 sets cell 9. Indices outside
// the matrix are skipped.
void System::addPriorityOrder(const std::vector<int32_t>& upper, const std::vector<int32_t>& lower)
{
    const size_t m = priorityDimension(*this);
    for (int32_t u : upper)
        for (int32_t l : lower)
            if (u >= 0 && l >= 0 && static_cast<size_t>(u) < m && static_cast<size_t>(l) < m)
                channelPriorities[static_cast<size_t>(u) * m + static_cast<size_t>(l)] = true;
}

// Unmentioned channels copy the default level's relation to each mentioned one: with 2 above 0 and
// 3 unmentioned, 2 ends up above 3.
void System::addDefaultPriority(const std::vector<bool>& mentioned)
{
    const size_t m = std::min(priorityDimension(*this), mentioned.size());
    const size_t dim = priorityDimension(*this);
    auto bit = [&](size_t r, size_t c) { return channelPriorities[r * dim + c]; };
    for (size_t i = 1; i < m; ++i) {
        if (!mentioned[i])
            continue;
        for (size_t j = 1; j < m; ++j) {
            if (mentioned[j])
                continue;
            bit(i, j) = bit(i, 0);
            bit(j, i) = bit(0, i);
        }
    }
}

bool System::checkChannelPriorities(std::string& message)
{
    const size_t m = priorityDimension(*this);
    auto bit = [&](size_t r, size_t c) { return channelPriorities[r * m + c]; };
    // The intermediate index k must stay outermost, or longer chains could be missed.
    for (size_t k = 0; k < m; ++k)
        for (size_t r = 0; r < m; ++r)
            if (bit(r, k))
                for (size_t c = 0; c < m; ++c)
                    if (bit(k, c))
                        bit(r, c) = true;
    // r may equal c: a set diagonal cell is a cycle too.
    for (size_t r = 0; r < m; ++r)
        for (size_t c = 0; c < m; ++c)
            if (bit(r, c) && bit(c, r)) {
                message = (boost::format(messages::inconsistentPriorities) % r % c).str();
                return false;
            }
    // Levels label groups and are not ranks. With 1 above 0 and 2, the levels become 0, 1, 0, and
    // the unordered pair 0 and 2 does not spoil totality.
    std::vector<size_t> level(m, 0);
    for (size_t i = 1; i < m; ++i)
        for (size_t j = i; j < m; ++j)
            if (level[j] == level[i - 1] && (bit(i - 1, j) || bit(j, i - 1)))
                level[j] = i;
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < m; ++j)
            if (level[i] != level[j] && !bit(i, j) && !bit(j, i))
                return true;
    totalPriorityOrder = true;
    return true;
}
