#pragma once
// The reserved words of the model, query and expression language: for each
// word the token the scanner returns and the scanner modes it is reserved in.

#include <cstdint>
#include <string_view>

namespace ZOLT {

/// Scanner modes (exactly one of the first three is set for a parse) and the
/// mark of a word the scanner never returns as a keyword.
enum syntax_mode_t : int32_t {
    MODE_OLD = 1,       ///< model text in the old syntax
    MODE_NEW = 2,       ///< model text in the new syntax
    MODE_PROPERTY = 4,  ///< properties
    MODE_HIDDEN = 32    ///< reserved, but scanned as an identifier
};

struct Keyword
{
    int32_t token;   ///< token code of the grammar
    int32_t syntax;  ///< set of syntax_mode_t bits
};

/// The entry of a whole, case-sensitive word, or nullptr. The scanner applies
/// its own mode and hidden tests to the entry.
const Keyword* findKeyword(std::string_view word);

/// True when the word is reserved in one of the `syntax` bits (MODE_HIDDEN is
/// not tested, so "Pmax" counts wherever MODE_PROPERTY is given).
bool isKeyword(std::string_view word, int32_t syntax);

}  // namespace ZOLT
