#pragma once
// Which fragment of model text a parse reads. Each part selects the start
// token of the grammar (one per syntax) and so the nonterminal the whole text
// must form.

#include <cstdint>

namespace ZOLT {

enum model_part_t : int32_t {
    PART_DOCUMENT = 0,
    PART_DECLARATIONS = 1,
    PART_LOCAL_DECLARATIONS = 2,
    PART_INSTANTIATION = 3,
    PART_SYSTEM = 4,
    PART_PARAMETERS = 5,
    PART_INVARIANT = 6,
    PART_EXPONENTIAL_RATE = 7,
    PART_SELECT = 8,
    PART_GUARD = 9,
    PART_SYNC = 10,
    PART_ASSIGN = 11,
    PART_EXPRESSION = 12,
    PART_EXPRESSION_LIST = 13,
    PART_PROPERTY = 14,
    PART_PROCESS = 15,
    PART_PROBABILITY = 16,
    PART_INSTANCE_LINE = 17,
    PART_MESSAGE = 18,
    PART_UPDATE = 19,
    PART_CONDITION = 20
};

/// The start token of `part` in the new (true) or old (false) syntax.
/// Throws std::invalid_argument for a value outside the enumeration.
int32_t start_token(model_part_t part, bool new_syntax);

}  // namespace ZOLT
