#pragma once
// Instantiations of templates: a template itself, a partial or full
// instantiation with arguments, a process of the system line, and the base of
// a sequence chart's instance line.

#include "model/document/expression.h"
#include "model/document/symbol.h"

#include <cstddef>
#include <iosfwd>
#include <map>
#include <set>
#include <vector>

namespace ZOLT {

struct template_t;

struct instance_t
{
    symbol_t uid;                            ///< for a template: its own symbol
    frame_t parameters;                      ///< the parameters still free
    std::map<symbol_t, expression_t> mapping;  ///< argument of each bound parameter
    size_t arguments = 0;                    ///< arguments bound by this instantiation
    size_t unbound = 0;                      ///< parameters left free
    template_t* templ = nullptr;             ///< template instantiated; a template points to itself
    std::set<symbol_t> restricted;           ///< symbols read by the bound arguments

    /// Makes this record an instantiation of `instantiated` with the free
    /// parameters `freeParams` and `args` bound to the first parameters of
    /// `instantiated`. `freeParams` is shared: afterwards it also lists the
    /// parameters of `instantiated`.
    /// Throws std::logic_error when there are more arguments than parameters
    /// (nothing is changed then).
    void bindArguments(const instance_t& instantiated, frame_t freeParams,
                       const std::vector<expression_t>& args);

    /// "int x, bool b": each parameter's declared type and name.
    std::ostream& printParameters(std::ostream& os) const;
    /// "1, y": the argument bound to each parameter; a free parameter prints its name.
    std::ostream& printArguments(std::ostream& os) const;
    /// One "name = argument\n" line per bound parameter, in map order.
    std::ostream& printMapping(std::ostream& os) const;
};

}  // namespace ZOLT
