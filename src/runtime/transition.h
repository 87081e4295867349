#pragma once
// Interned transitions: the null-terminated array of the edges that fire
// together, one per participating process, kept once in a process-wide table.
// After interning, transition identity is pointer identity: a Transition is
// one word, compared and hashed by address. Interned arrays never change and
// live until Transition::clearTable.
//
// The table is process-wide; intern may be called from several threads
// (clearTable only while no other thread uses transitions).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

class Edge;

class Transition {
public:
    /// The null transition (no transition at all, not the empty one).
    constexpr Transition() = default;

    /// The canonical copy of a null-terminated array (only read; may be temporary).
    static Transition intern(Edge* const* edges);
    /// The canonical copy when the array is interned already; the null
    /// transition otherwise (nothing is interned).
    static Transition find(Edge* const* edges);
    /// The interned transition's number: 1, 2, ... in the order of interning,
    /// so it does not depend on where the heap put the array. Pre: interned.
    static uint64_t number(Transition t);
    /// The interned transition of a number given by `number`.
    static Transition byNumber(uint64_t n);
    /// A view of an array that is not interned: valid only while the array
    /// lives and compared by address like any other; intern it to keep it.
    static Transition view(Edge* const* edges) { return Transition(edges); }
    /// Entries including the terminating null. Pre: not null.
    static uint64_t length(Transition t);
    /// Same pointer, or the same edges in the same positions up to a common null.
    static bool equals(const Edge* const* a, const Edge* const* b);
    static bool equals(Transition a, Transition b) { return equals(a.edges, b.edges); }
    /// Every edge controllable (true for the empty transition).
    static bool isControllable(Transition t);
    /// Each edge with Edge::print(indent 0) and "\n".
    static std::ostream& print(std::ostream& out, Transition t);
    /// Frees every interned transition; every Transition obtained before becomes invalid.
    static void clearTable();
    /// Number of interned transitions (for statistics and tests).
    static uint64_t tableSize();
    static uint64_t tableBuckets();

    Edge* const* data() const { return edges; }
    Edge* operator[](size_t i) const { return edges[i]; }
    explicit operator bool() const { return edges != nullptr; }
    Edge* const* begin() const { return edges; }
    friend bool operator==(Transition a, Transition b) { return a.edges == b.edges; }

private:
    explicit Transition(Edge* const* edges) : edges(edges) {}
    Edge* const* edges = nullptr;
};

template <>
struct std::hash<Transition> {
    size_t operator()(Transition t) const noexcept { return std::hash<const void*>()(t.data()); }
};
