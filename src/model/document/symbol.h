#pragma once
// Named symbols and the scopes (frames) that own them. A frame owns its
// symbols and keeps its parent alive; a symbol refers to its frame weakly,
// so no handle ever points into a freed scope.

#include "model/document/position.h"
#include "model/document/type.h"

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZOLT {

class frame_t;
struct variable_t;
struct function_t;
struct instance_t;
struct location_t;

/// Raised by frame_t::getParent at a root frame.
class NoParentException : public std::exception
{
};

class symbol_t
{
public:
    /// The empty handle.
    symbol_t() = default;

    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    /// Order of the record addresses; the key order of sets and maps of symbols.
    bool operator<(const symbol_t& other) const { return data.get() < other.data.get(); }

    // All below need a non-empty handle.
    type_t getType() const;
    /// Every holder of the symbol sees the new type.
    void setType(type_t type);
    position_t getPosition() const;
    void* getData();
    const void* getData() const;
    /// Typed views of the user data: the record when the symbol's type says it
    /// is one of that kind, else null (also for a symbol without data).
    /// Variable: any data type (not a function, process, instance, location,
    /// branchpoint or typedef). Function: FUNCTION or FUNCTION_EXTERNAL.
    /// Instance: PROCESS, PROCESS_SET, INSTANCE or LSC_INSTANCE (a template
    /// is an instance of itself). Location: LOCATION.
    variable_t* getVariableRecord() const;
    function_t* getFunctionRecord() const;
    instance_t* getInstanceRecord() const;
    location_t* getLocationRecord() const;
    const std::string& getName() const;
    /// Renames the symbol; its frame's name index is not touched, so it stays
    /// findable under its old name only.
    void setName(std::string name);
    /// The frame the symbol belongs to.
    /// Throws std::bad_weak_ptr when that frame has been freed.
    frame_t getFrame() const;

    struct symbol_data;

private:
    friend class frame_t;
    explicit symbol_t(std::shared_ptr<symbol_data> data): data{std::move(data)} {}

    std::shared_ptr<symbol_data> data;
};

class frame_t
{
public:
    using iterator = std::vector<symbol_t>::iterator;
    using const_iterator = std::vector<symbol_t>::const_iterator;

    /// The empty handle; only the static createFrame forms accept no frame.
    frame_t() = default;

    /// A new root frame.
    static frame_t createFrame();
    /// A new frame below `parent` (a root frame when `parent` is empty).
    /// The new frame keeps its parent alive.
    static frame_t createFrame(const frame_t& parent);

    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }
    bool operator<(const frame_t& other) const { return data.get() < other.data.get(); }

    // All below need a non-empty handle; indices must be below getSize().
    uint32_t getSize() const;
    bool empty() const;
    symbol_t getSymbol(uint32_t i) const;
    symbol_t& operator[](uint32_t i);
    const symbol_t& operator[](uint32_t i) const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    /// Index of the newest symbol named `name` in this frame only.
    std::optional<uint32_t> getIndexOf(const std::string& name) const;
    /// Index of that very symbol in this frame (linear search).
    std::optional<uint32_t> findSymbol(const symbol_t& symbol) const;
    /// Looks `name` up here and then in the ancestors; on success fills `out`
    /// and returns true, else leaves `out` untouched and returns false.
    bool resolve(const std::string& name, symbol_t& out) const;
    bool hasParent() const;
    /// Throws NoParentException at a root frame.
    frame_t getParent() const;

    /// Creates a symbol owned by this frame, appends it and indexes its name
    /// (empty names are not indexed; a newer symbol of a name hides the older).
    symbol_t addSymbol(std::string name, type_t type, position_t pos, void* userData = nullptr);
    /// Appends an existing symbol and indexes its name; its own frame is unchanged.
    void add(symbol_t symbol);
    /// add() for every symbol of `other`, in order.
    void addAll(const frame_t& other);
    /// Moves every symbol to `target` (appended in order, their frame becomes
    /// `target`); this frame is left empty. Moving a frame into itself only
    /// makes every symbol name this frame.
    void moveTo(frame_t target);
    /// Removes `symbol` (by identity); the survivors keep their order, their
    /// names are indexed anew and their frame becomes this frame.
    void remove(const symbol_t& symbol);

    struct frame_data;

private:
    friend class symbol_t;
    explicit frame_t(std::shared_ptr<frame_data> data): data{std::move(data)} {}

    std::shared_ptr<frame_data> data;
};

/// "{(clock) x, (bool) b}": each symbol's type in diagnostic form and its name.
std::ostream& operator<<(std::ostream& os, const frame_t& frame);

}  // namespace ZOLT
