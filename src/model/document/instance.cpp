/*
 * Fills an instance record from the one it instantiates: the free parameters lead its frame, and
 * arguments join the inherited mapping.
 */
#include "model/document/instance.h"

#include <stdexcept>

namespace ZOLT {

void instance_t::bindArguments(const instance_t& instantiated, frame_t freeParams,
                               const std::vector<expression_t>& args)
{
    // A longer argument list would read parameters that do not exist.
    if (args.size() > instantiated.parameters.getSize())
        throw std::logic_error{"More arguments than parameters"};

    // Counted before addAll extends the shared frame: with 2 free and 3 instantiated parameters,
    // unbound stays 2.
    unbound = freeParams.getSize();
    parameters = freeParams;
    freeParams.addAll(instantiated.parameters);
    mapping = instantiated.mapping;
    templ = instantiated.templ;
    arguments = args.size();
    for (uint32_t i = 0; i < args.size(); ++i)
        mapping[instantiated.parameters[i]] = args[i];
}

}  // namespace ZOLT
