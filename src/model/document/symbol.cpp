/*
 * Implements symbols and scopes as handles to shared records, so a change made through one copy of
 * a handle shows in the others. A frame holds its symbols in order of insertion beside an index
 * from name to position, and lookup climbs from a frame through its parents. Additions go through
 * frame_data::add, which keeps list and index in step; removal and moving clear the index along
 * with the list. Ownership runs from frame to symbol and from child to parent.
 */
#include "model/document/symbol.h"

#include <map>
#include <ostream>

namespace ZOLT {

struct symbol_t::symbol_data
{
    // Weak because the frame already owns its symbols: a shared pointer back would form a cycle,
    // and neither record would be freed.
    std::weak_ptr<frame_t::frame_data> frame;
    type_t type;
    // Not owned: nothing here frees it, so the record pointed to must outlive its use through the
    // symbol.
    void* user = nullptr;
    std::string name;
    position_t position;
};

struct frame_t::frame_data
{
    // Owning: a scope cannot outlive the scopes it looks names up in.
    std::shared_ptr<frame_data> parent;
    std::vector<symbol_t> symbols;
    // Holds positions in symbols, so erasing or reordering entries there requires the index to be
    // rebuilt.
    std::map<std::string, int32_t, std::less<>> index;

    void add(symbol_t symbol)
    {
        symbols.push_back(std::move(symbol));
        // Read from the stored symbol because the parameter has just been moved from. Adding x, y,
        // x leaves x indexed at 2, while the older x stays in the list at 0.
        const std::string& name = symbols.back().getName();
        if (!name.empty())
            index[name] = static_cast<int32_t>(symbols.size() - 1);
    }
};

// --- symbol_t --------------------------------------------------------------

type_t symbol_t::getType() const { return data->type; }
void symbol_t::setType(type_t type) { data->type = std::move(type); }
position_t symbol_t::getPosition() const { return data->position; }
void* symbol_t::getData() { return data->user; }
const void* symbol_t::getData() const { return data->user; }
const std::string& symbol_t::getName() const { return data->name; }
void symbol_t::setName(std::string name) { data->name = std::move(name); }

frame_t symbol_t::getFrame() const
{
    // Building a shared_ptr from an expired weak_ptr throws, whereas lock() would quietly give an
    // empty frame.
    return frame_t{std::shared_ptr<frame_t::frame_data>(data->frame)};
}

// --- frame_t ---------------------------------------------------------------

frame_t frame_t::createFrame() { return frame_t{std::make_shared<frame_data>()}; }

frame_t frame_t::createFrame(const frame_t& parent)
{
    auto f = std::make_shared<frame_data>();
    // An empty parent handle copies a null pointer here, which is what makes the new frame a root.
    f->parent = parent.data;
    return frame_t{std::move(f)};
}

uint32_t frame_t::getSize() const { return static_cast<uint32_t>(data->symbols.size()); }
bool frame_t::empty() const { return data->symbols.empty(); }
symbol_t frame_t::getSymbol(uint32_t i) const { return data->symbols[i]; }
symbol_t& frame_t::operator[](uint32_t i) { return data->symbols[i]; }
const symbol_t& frame_t::operator[](uint32_t i) const { return data->symbols[i]; }
frame_t::iterator frame_t::begin() { return data->symbols.begin(); }
frame_t::iterator frame_t::end() { return data->symbols.end(); }
frame_t::const_iterator frame_t::begin() const { return data->symbols.cbegin(); }
frame_t::const_iterator frame_t::end() const { return data->symbols.cend(); }

std::optional<uint32_t> frame_t::getIndexOf(const std::string& name) const
{
    auto it = data->index.find(name);
    if (it == data->index.end())
        return std::nullopt;
    return static_cast<uint32_t>(it->second);
}

std::optional<uint32_t> frame_t::findSymbol(const symbol_t& symbol) const
{
    const auto& symbols = data->symbols;
    for (size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i] == symbol)
            return static_cast<uint32_t>(i);
    return std::nullopt;
}

bool frame_t::resolve(const std::string& name, symbol_t& out) const
{
    // Plain pointers are enough for the climb, since each frame keeps its parent alive. The
    // nearest frame wins: an x declared here hides an x of the parent.
    for (const frame_data* f = data.get(); f != nullptr; f = f->parent.get()) {
        auto it = f->index.find(name);
        if (it != f->index.end()) {
            out = f->symbols[it->second];
            return true;
        }
    }
    return false;
}

bool frame_t::hasParent() const { return data->parent != nullptr; }

frame_t frame_t::getParent() const
{
    if (!data->parent)
        throw NoParentException();
    return frame_t{data->parent};
}

symbol_t frame_t::addSymbol(std::string name, type_t type, position_t pos, void* userData)
{
    auto s = std::make_shared<symbol_t::symbol_data>();
    s->frame = data;
    s->type = std::move(type);
    s->user = userData;
    s->name = std::move(name);
    s->position = pos;
    symbol_t symbol{std::move(s)};
    data->add(symbol);
    return symbol;
}

void frame_t::add(symbol_t symbol) { data->add(std::move(symbol)); }

void frame_t::addAll(const frame_t& other)
{
    // Walk a copy so that adding a frame to itself terminates.
    std::vector<symbol_t> symbols = other.data->symbols;
    for (auto& s : symbols)
        data->add(std::move(s));
}

void frame_t::moveTo(frame_t target)
{
    // Without this branch the loop below would append to the vector it is walking, and the final
    // clear would then empty the frame.
    if (target.data == data) {
        for (auto& s : data->symbols)
            s.data->frame = data;
        return;
    }
    // Moving a, b into a target holding c gives c, a, b with a indexed at 1 and b at 2. A moved
    // symbol hides one of the same name already in the target.
    for (auto& s : data->symbols) {
        s.data->frame = target.data;
        target.data->add(s);
    }
    data->symbols.clear();
    data->index.clear();
}

// Rebuilds the frame because positions shift: removing b from a, b, c takes c from index 2 to 1.
// It also makes an older symbol findable again if the removed one was hiding it. The argument may
// refer to an element of this very frame, since the swap keeps that element alive in the old list
// until the end.
void frame_t::remove(const symbol_t& symbol)
{
    std::vector<symbol_t> old;
    old.swap(data->symbols);
    data->index.clear();
    for (auto& s : old) {
        if (s == symbol)
            continue;
        s.data->frame = data;
        data->add(std::move(s));
    }
}

std::ostream& operator<<(std::ostream& os, const frame_t& frame)
{
    os << "{";
    bool first = true;
    for (const auto& s : frame) {
        if (!first)
            os << ", ";
        first = false;
        s.getType().print(os) << " " << s.getName();
    }
    return os << "}";
}

}  // namespace ZOLT
