#pragma once
// Clock difference diagrams: the kernel. Sets of clock valuations are kept as
// reduced, ordered, shared decision diagrams whose inner nodes test one clock
// difference x_i - x_j against a partition of the integers into intervals, or
// one boolean variable. One process-wide instance, single-threaded.
//
// References (cdd_node) are node addresses with bit 0 as negation tag: the
// tagged reference denotes the complement, so negation is one xor. 0 is never
// a valid diagram. The static terminal untagged is false, tagged is true.
//
// Node record: a 16-byte header {link, word, terminal number} and a body.
//   Inner nodes keep in the terminal number's place, bits 0-30, the
//   library's collection count when they were made (all ones while free),
//   which tells the operation caches whether a node they refer to is still
//   the one they saw; bit 31 is the reduced mark: the node, taken as a whole
//   diagram, is its own reduction (set by the reductions and the zone
//   conversion, never by apply).
//   word bits 0-19 level (0xFFFFF: terminal), 20-29 reference count
//   (saturating at 1023: such a node lives for good), bit 30 the traversal
//   mark, bit 31 the dead flag (set while a released node waits in its table).
//   Clock-difference body: k entries {child, raw upper bound, 0}, 2 <= k <=
//   cdd_WIDTH_LIMIT; bounds increase strictly and the last is infinity.
//   The width given at start-up grows when a node needs more entries.
//   Boolean body: {low, high}.
// Canonical form: the first child is never tagged (the node is stored with its
// children flipped and returned tagged instead), adjacent entries differ, and
// children lie on greater level numbers than their node.
//
// Reference discipline: operations return their results uncounted. A holder
// increments the count (cdd_ref) and later releases it (cdd_release); cdd_t
// does both. Inside an operation, a result that must survive a further
// allocation is protected by cdd_ref and unprotected by cdd_unprotect, a plain
// decrement that never reclaims.
//
// Failures throw cdd::DiagramError (a RuntimeException, so the query fails and
// the engine goes on) with the library's negative code: memory exhausted (-1),
// double release (-4), start while running (-5), null diagram given to a count
// (-18), a node wider than cdd_WIDTH_LIMIT (-21), and two different
// labelled terminals met by an operation (-22). Nothing is written to the
// standard streams except by the report handlers and the dot dump.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>

#include "zones/bound.h"
#include "zones/exceptions.h"

namespace cdd {

using dbm::cindex_t;
using dbm::raw_bound_t;

/// Tagged node reference (bit 0: negation).
using cdd_node = uintptr_t;

/// Error codes of the library, carried by DiagramError.
enum class ErrorCode : int {
    MemoryExhausted = -1,
    DoubleRelease = -4,
    AlreadyRunning = -5,
    NullDiagram = -18,
    TooWide = -21,
    LabelledTerminals = -22,
};

/// A failure of the diagram library; code() is the library's negative code.
class DiagramError : public RuntimeException {
public:
    explicit DiagramError(ErrorCode code) noexcept;
    ErrorCode code() const noexcept { return errorCode; }

private:
    ErrorCode errorCode;
};

/// Throws DiagramError(code). Never returns.
[[noreturn]] void cdd_report_error(ErrorCode code);

/// No lower limit, where a lower bound is passed around.
constexpr raw_bound_t cdd_NO_LOWER = static_cast<raw_bound_t>(0x80000002u);
/// The infinite raw bound.
constexpr raw_bound_t cdd_INFINITY = dbm::dbm_LS_INFINITY;
/// Negation of a raw bound; no lower limit negates to infinity.
constexpr raw_bound_t cdd_negate(raw_bound_t b) { return b == cdd_NO_LOWER ? cdd_INFINITY : 1 - b; }

constexpr uint32_t cdd_TERMINAL_LEVEL = 0xFFFFFu;
/// Entries of the widest node: its size, (k + 1) * 16 bytes, stays far
/// inside 32 bits.
constexpr uint32_t cdd_WIDTH_LIMIT = 1u << 24;
constexpr uint32_t cdd_MAX_COUNT = 1023;

struct Node {
    Node* link;
    uint32_t word;
    uint32_t terminal;
};
static_assert(sizeof(Node) == 16);

/// One interval of a clock-difference node: the child where x_i - x_j lies
/// below `bound` and not below the previous entry's bound.
struct Entry {
    cdd_node child;
    raw_bound_t bound;
    uint32_t zero = 0;
};
static_assert(sizeof(Entry) == 16);

struct BoolBody {
    cdd_node low;
    cdd_node high;
};

enum class LevelType : uint32_t { ClockDifference = 0, Boolean = 1 };

struct LevelInfo {
    LevelType type;
    uint32_t i;     // larger clock (clock-difference levels)
    uint32_t j;     // smaller clock
    uint32_t pair;  // i * (i - 1) / 2 + j
};

/// Passed to the collection report handler.
struct GcRecord {
    uint32_t totalNodes;
    uint32_t freeNodes;
    int64_t duration;
    int64_t totalTime;
    uint32_t number;
};

/// Passed to the resize report handler.
struct ResizeRecord {
    uint32_t level;
    uint32_t buckets;
    uint32_t keys;
    uint32_t capacity;
    uint32_t number;
    int64_t duration;
    int64_t totalTime;
};

using PreGcHandler = void (*)();
using GcHandler = void (*)(const GcRecord&);
using ResizeHandler = void (*)(const ResizeRecord&);

// ------------------------------------------------------------- references

inline Node* cdd_untag(cdd_node r) { return reinterpret_cast<Node*>(r & ~uintptr_t{1}); }
inline bool cdd_tagged(cdd_node r) { return (r & 1u) != 0; }
inline cdd_node cdd_not(cdd_node r) { return r ^ 1u; }

inline uint32_t node_level(const Node* n) { return n->word & 0xFFFFFu; }
inline uint32_t node_count(const Node* n) { return (n->word >> 20) & 0x3FFu; }
inline bool node_dead(const Node* n) { return (n->word & 0x80000000u) != 0; }
inline Entry* node_entries(Node* n) { return reinterpret_cast<Entry*>(n + 1); }
inline BoolBody* node_bool(Node* n) { return reinterpret_cast<BoolBody*>(n + 1); }

/// Level of a reference; cdd_TERMINAL_LEVEL for terminals.
inline uint32_t cdd_level(cdd_node r) { return node_level(cdd_untag(r)); }
inline bool cdd_is_terminal(cdd_node r) { return cdd_level(r) == cdd_TERMINAL_LEVEL; }

/// Saturating increment of a node's count.
inline void cdd_ref(cdd_node r)
{
    Node* n = cdd_untag(r);
    if (node_count(n) != cdd_MAX_COUNT)
        n->word += 1u << 20;
}

/// Plain decrement of a protected node; never reclaims.
inline void cdd_unprotect(cdd_node r)
{
    Node* n = cdd_untag(r);
    if (node_count(n) != cdd_MAX_COUNT && node_count(n) != 0)
        n->word -= 1u << 20;
}

/// The false and true diagrams (the static terminal, untagged and tagged).
cdd_node cdd_false();
cdd_node cdd_true();

bool cdd_is_labelled_terminal(cdd_node r);
/// True for true and for untagged labelled terminals.
bool cdd_is_true_leaf(cdd_node r);
/// True for false and for tagged labelled terminals.
bool cdd_is_false_leaf(cdd_node r);
/// Number of a labelled terminal.
uint32_t cdd_terminal_number(cdd_node r);

/// Width (entry count) of a clock-difference node, read from its pool.
uint32_t cdd_node_width(const Node* n);

// -------------------------------------------------- start-up and levels

/// Starts the library. Throws DiagramError AlreadyRunning when running
/// (nothing changes) and MemoryExhausted when the caches or the work stack
/// cannot be had. max_width and stack_size are the initial width and the
/// work stack's initial room; both grow as nodes need.
void cdd_init(uint32_t max_width, uint32_t cache_size, uint32_t stack_size);
/// cdd_init(64, 10000, 10000) with all handlers cleared, unless running.
void cdd_ensure_running();
bool cdd_is_running();
/// Frees everything, pages included. Pre: no diagram is held any more.
void cdd_shutdown();
void cdd_shutdown_if_running();

/// Adds n boolean levels; returns the first new level number.
int cdd_add_bool_levels(uint32_t n);
/// Adds n clocks and one clock-difference level per new pair.
void cdd_add_clocks(uint32_t n);
/// Adds n labelled terminals numbered on from the existing ones.
void cdd_add_int_levels(uint32_t n);
/// The labelled terminal k (untagged). Pre: k < cdd_int_level_count().
cdd_node cdd_int_terminal(uint32_t k);

uint32_t cdd_level_count();
uint32_t cdd_clock_count();
uint32_t cdd_bool_level_count();
uint32_t cdd_int_level_count();
const LevelInfo& cdd_level_info(uint32_t level);
/// Level of the clock pair (i, j), i > j.
uint32_t cdd_pair_level(uint32_t i, uint32_t j);
/// The widest node the pools are laid out for now (grows as needed).
uint32_t cdd_max_width();

void cdd_set_pre_gc_handler(PreGcHandler fn);
void cdd_set_gc_handler(GcHandler fn);
void cdd_set_resize_handler(ResizeHandler fn);
/// Kept for callers that set every handler; has no effect.
void cdd_set_unused_handler(void (*fn)());

int cdd_version_minor();
const char* cdd_release_text();

// ------------------------------------------------------------- node makers

/// The node (level, entries[0..k)), found or made. k == 1 gives the child.
/// Entries must be canonical except for the first child's tag, which the
/// caller settles (see the canonical form above). Widens the library when k
/// exceeds its width; throws TooWide only beyond cdd_WIDTH_LIMIT.
cdd_node cdd_make_clock_node(uint32_t level, const Entry* entries, uint32_t k);
/// The boolean node (level, low, high); equal children give the child; a
/// tagged low child gives the tagged node of the flipped children.
cdd_node cdd_make_bool_node(uint32_t level, cdd_node low, cdd_node high);

/// Drops one reference; a node reaching 0 becomes dead and releases its
/// children. Throws DoubleRelease for a node whose count is already 0.
void cdd_release(cdd_node r);
/// Makes a dead node (found again by a lookup) usable again; its children
/// take back their references. The node itself stays at count 0.
void cdd_revive(cdd_node r);

/// Empties the operation caches (apply, rename, quantification, clock elimination).
void cdd_flush_caches();
/// The generation counter: bumped by every top-level rename and
/// quantification, whose cache entries are valid only in their generation.
uint32_t cdd_generation();

/// Diagnostic dump of every live node in dot syntax to out: the terminal
/// record, then level by level the nodes with a non-zero count. Never writes
/// to standard output unless given it.
void cdd_print_dot_nodes(std::ostream& out);

// ------------------------------------------------------------ statistics

struct Statistics {
    uint32_t pages;
    uint32_t collections;
    uint32_t liveNodes;     // over all pools, sentinels included
    uint32_t totalNodes;    // over all pools
    uint64_t cacheLookups;  // apply cache
    uint64_t cacheHits;
    uint32_t doublings;
};
Statistics cdd_statistics();

}  // namespace cdd
