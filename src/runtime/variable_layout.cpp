#include "runtime/variable_layout.h"

#include "runtime/errors.h"
#include "runtime/variable.h"

#include <algorithm>

void VariableLayout::push_back(std::shared_ptr<Variable> variable)
{
    // Growth by 3/2, and room for a sixteenth more after a large run: a model
    // with one huge array then never copies its table into a twice larger one.
    const size_t size = cells.size(), n = variable->cellCount();
    if (size + n > cells.capacity())
        cells.reserve(std::max(size + size / 2, size + n + (size + n) / 16 + 16));
    cells.insert(cells.end(), n, variable.get());
    owned.push_back(std::move(variable));
}

void VariableLayout::truncate(size_t n)
{
    if (cells.size() > n)
        ++shrinkCount;
    while (cells.size() > n) {
        const size_t count = owned.back()->cellCount();
        if (cells.size() - count < n)
            throw Bug("VariableLayout::truncate inside a variable");
        cells.resize(cells.size() - count);
        owned.pop_back();
    }
}

void VariableLayout::clear()
{
    if (!cells.empty())
        ++shrinkCount;
    cells.clear();
    owned.clear();
}
