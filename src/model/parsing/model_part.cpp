/*
 * Maps a model part and a syntax to the token that the scanner hands out first, which steers one
 * shared grammar to the wanted nonterminal.
 */
#include "model/parsing/model_part.h"

#include <stdexcept>

#include "model/parsing/grammar.h"

namespace ZOLT {

int32_t start_token(model_part_t part, bool new_syntax)
{
    // Parts with a single token ignore new_syntax: PART_GUARD gives T_NEW_GUARD or T_OLD_GUARD,
    // but PART_SYNC gives T_NEW_SYNC in both. Without a default label, compilers that check enum
    // switches can warn when a new part has no case.
    switch (part) {
    case PART_DOCUMENT: return new_syntax ? T_NEW : T_OLD;
    case PART_DECLARATIONS: return new_syntax ? T_NEW_DECLARATION : T_OLD_DECLARATION;
    case PART_LOCAL_DECLARATIONS: return new_syntax ? T_NEW_LOCAL_DECL : T_OLD_LOCAL_DECL;
    case PART_INSTANTIATION: return new_syntax ? T_NEW_INST : T_OLD_INST;
    case PART_SYSTEM: return T_NEW_SYSTEM;
    case PART_PARAMETERS: return new_syntax ? T_NEW_PARAMETERS : T_OLD_PARAMETERS;
    case PART_INVARIANT: return new_syntax ? T_NEW_INVARIANT : T_OLD_INVARIANT;
    case PART_EXPONENTIAL_RATE: return T_EXPONENTIAL_RATE;
    case PART_SELECT: return T_NEW_SELECT;
    case PART_GUARD: return new_syntax ? T_NEW_GUARD : T_OLD_GUARD;
    case PART_SYNC: return T_NEW_SYNC;
    case PART_ASSIGN: return new_syntax ? T_NEW_ASSIGN : T_OLD_ASSIGN;
    case PART_EXPRESSION: return T_EXPRESSION;
    case PART_EXPRESSION_LIST: return T_EXPRESSION_LIST;
    case PART_PROPERTY: return T_PROPERTY;
    case PART_PROCESS: return T_TEXT_PROCESS;
    case PART_PROBABILITY: return T_PROBABILITY;
    case PART_INSTANCE_LINE: return T_INSTANCE_LINE;
    case PART_MESSAGE: return T_MESSAGE;
    case PART_UPDATE: return T_UPDATE;
    case PART_CONDITION: return T_CONDITION;
    }
    // Reached only by a value cast from outside the enumeration.
    throw std::invalid_argument{"Unknown model part"};
}

}  // namespace ZOLT
