/*
 * Translates the parser's English message formats into keyed ones, using a binary search on the
 * length of the text.
 */
#include "model/parsing/parser_messages.h"

#include <cstring>
#include <iterator>

namespace ZOLT {

namespace {

// Both strings hold the same number of %s in the same order, so arguments meant for the text also
// fit the key.
struct message_t
{
    const char* text;
    const char* key;
};

// Sorted by the length of the text, which is what the lookup searches first.
constexpr message_t messages[] = {
    {"syntax error", "$syntax_error"},
    {"memory exhausted", "$memory_exhausted"},
    {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
    {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
    {"syntax error, unexpected %s, expecting %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s"},
    {"syntax error, unexpected %s, expecting %s or %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
    {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
};

}  // namespace

// An unknown message comes back as the same pointer.
const char* translate_parser_message(const char* text)
{
    const size_t length = std::strlen(text);
    size_t lo = 0;
    // The range excludes hi. For length 16, mid 3 (length 41) lowers hi to 3, then mid 1 matches
    // "memory exhausted".
    size_t hi = std::size(messages);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        size_t midLength = std::strlen(messages[mid].text);
        if (midLength < length) {
            lo = mid + 1;
        } else if (midLength > length) {
            hi = mid;
        } else {
            // The lengths all differ, so one comparison settles it; a new entry needs its own
            // length.
            return std::strcmp(messages[mid].text, text) == 0 ? messages[mid].key : text;
        }
    }
    return text;
}

}  // namespace ZOLT
