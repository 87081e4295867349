#pragma once
// The node record behind expression_t. Private to the expression sources
// (construction and printing); nothing else includes it.

#include "model/document/expression.h"

#include <variant>

namespace ZOLT {

using expression_value_t =
    std::variant<int32_t, Constants::synchronisation_t, double, InternedStrings::Index>;

struct expression_t::expression_data
{
    position_t position;
    Constants::node_kind_t kind;
    uint32_t depth = 1;  ///< levels of the tree as built, 1 for a leaf
    expression_value_t value{int32_t{0}};
    symbol_t symbol;
    type_t type;
    std::vector<expression_t> sub;

    expression_data(Constants::node_kind_t kind, position_t pos, type_t type):
        position{pos}, kind{kind}, type{std::move(type)}
    {}
};

}  // namespace ZOLT
