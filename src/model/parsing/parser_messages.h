#pragma once
// The parser's English texts and the message keys reported in their place.

namespace ZOLT {

/// The message key for one of the parser's texts ("syntax error",
/// "memory exhausted", "syntax error, unexpected %s, expecting %s" ...), or
/// `text` itself when it is none of them. The "%s" of a text stay in its key.
const char* translate_parser_message(const char* text);

}  // namespace ZOLT
