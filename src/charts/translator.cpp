// The translator's state and the helpers its parts share.

#include "charts/translator.h"

#include "runtime/system.h"

#include <cassert>
#include <stdexcept>
#include <utility>

namespace charts {

Translator::Translator(ZOLT::Document& document, SystemCompiler* compiler, ZOLT::instance_t* chartInstance,
                       std::shared_ptr<System> system):
    ZOLT::DocumentBuilder{document, {}},
    compiler{compiler},
    chartInstance{chartInstance},
    system{std::move(system)}
{}

Translator::~Translator() = default;

ZOLT::template_t& Translator::chart() const
{
    // The constructor stores chartInstance unchecked, so the caller must supply an instance with a
    // template; builds with NDEBUG drop this test.
    assert(chartInstance != nullptr && chartInstance->templ != nullptr);
    return *chartInstance->templ;
}

void Translator::makeUnique(std::string& name) const
{
    // Each round tests the lengthened name again: if "src" and "src_o" are both taken, the result
    // is "src_o_o". The symbol found is discarded.
    for (ZOLT::symbol_t taken; resolve(name, taken);)
        name += "_o";
}

ZOLT::symbol_t Translator::resolveOrThrow(const std::string& name) const
{
    ZOLT::symbol_t symbol;
    // Throwing here means callers never receive a blank symbol.
    if (!resolve(name, symbol))
        throw std::logic_error{"Unresolved symbol"};
    return symbol;
}

}  // namespace charts
