/*
 * Checks action numbers against the action count and throws Bug for one outside the range.
 */
#include "games/partial/action_list.h"

#include "runtime/errors.h"

namespace zuba {

void requireAction(int32_t action, uint32_t count, int32_t lowest)
{
    if (action < lowest || (action >= 0 && static_cast<uint32_t>(action) >= count)) {
        throw Bug("Action number out of range");
    }
}

void requireActions(const ActionList& list, uint32_t count)
{
    // Skips one -3 and then one -2, so [-3, -2, 4] checks just 4.
    size_t i = 0;
    if (i < list.size() && list[i] == DEADLOCK) ++i;
    if (i < list.size() && list[i] == ALL_EXCEPT) ++i;
    for (; i < list.size(); ++i) requireAction(list[i], count);
}

}  // namespace zuba
