/*
 * Owns the memory of one parse: copied token texts and the parser's raw blocks live here until the
 * context is destroyed.
 */
#include "model/parsing/parse_context.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace ZOLT {

ParseContext::ParseContext(ParserBuilder* builder, int32_t mode, int32_t startToken):
    builder{builder}, mode{mode}, startToken{startToken}, positions{*builder}
{}

ParseContext::~ParseContext()
{
    for (void* block : blocks)
        std::free(block);
}

const char* ParseContext::keep(const char* text, size_t length)
{
    // A deque leaves its existing strings in place when it grows; a vector could move short ones
    // and break pointers handed out earlier.
    return texts.emplace_back(text, length).c_str();
}

void* ParseContext::allocate(size_t size)
{
    blocks.reserve(blocks.size() + 1);  // so that recording the block cannot fail
    void* block = std::malloc(size);
    if (block != nullptr)
        blocks.push_back(block);
    return block;
}

void ParseContext::release(void* block)
{
    // A null or unrecorded pointer is not found and is ignored.
    auto it = std::find(blocks.begin(), blocks.end(), block);
    if (it != blocks.end()) {
        blocks.erase(it);
        std::free(block);
    }
}

}  // namespace ZOLT
