#pragma once
// The kinds of queries, generated from query_kinds.def. The property builders
// give every recorded query its kind (PropInfo::type) and the model checkers
// dispatch on it; the numbers are those the protocol shows.

#include <cstdint>
#include <optional>

enum class QueryKind : int32_t {
#define VELMOR_QUERY_KIND(name, number, family, flags) name = number,
#include "model/builders/query_kinds.def"
#undef VELMOR_QUERY_KIND
};

/// The kind's protocol number.
constexpr int32_t kindNumber(QueryKind kind) { return static_cast<int32_t>(kind); }

namespace query_kind_detail {
enum class Family : uint8_t { Reachability, Liveness, LeadsTo, Statistical, Game, Bounds };
enum QueryFlag : uint8_t {
    PartialObservation = 1,
    Learning = 2,
    StatisticalAnswer = 4,
    Testing = 8,
    TimeOptimal = 16,
    StrategyFile = 32,
};
struct Row {
    QueryKind kind;
    Family family;
    uint8_t flags;
};
inline constexpr Row rows[] = {
#define VELMOR_QUERY_KIND(name, number, family, flags) {QueryKind::name, Family::family, flags},
#include "model/builders/query_kinds.def"
#undef VELMOR_QUERY_KIND
};
constexpr const Row& rowOf(QueryKind kind)
{
    for (const Row& row : rows)
        if (row.kind == kind) return row;
    return rows[0];  // not reached: every enumerator has its row
}
constexpr bool inFamily(QueryKind kind, Family family) { return rowOf(kind).family == family; }
constexpr bool hasFlag(QueryKind kind, QueryFlag flag) { return (rowOf(kind).flags & flag) != 0; }
}  // namespace query_kind_detail

/// The kind of a protocol number, none for a number that is no kind.
constexpr std::optional<QueryKind> queryKindOf(int32_t number)
{
    for (const query_kind_detail::Row& row : query_kind_detail::rows)
        if (kindNumber(row.kind) == number) return row.kind;
    return std::nullopt;
}

/// A[] and E<>.
constexpr bool isReachability(QueryKind k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Reachability); }
/// E[] and A<>.
constexpr bool isLiveness(QueryKind k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Liveness); }
/// Leads-to and sequence charts.
constexpr bool isLeadsTo(QueryKind k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::LeadsTo); }
/// The queries of statistical checking.
constexpr bool isStatistical(QueryKind k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Statistical); }
/// Every timed-game kind, learning included.
constexpr bool isGame(QueryKind k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Game); }
/// Games under partial observation.
constexpr bool isPartialObservation(QueryKind k)
{
    return query_kind_detail::hasFlag(k, query_kind_detail::PartialObservation);
}
/// Strategy learning.
constexpr bool isLearning(QueryKind k) { return query_kind_detail::hasFlag(k, query_kind_detail::Learning); }
/// Testing games (E<> control: ...).
constexpr bool isTesting(QueryKind k) { return query_kind_detail::hasFlag(k, query_kind_detail::Testing); }
/// Time-optimal games (control_t*).
constexpr bool isTimeOptimal(QueryKind k) { return query_kind_detail::hasFlag(k, query_kind_detail::TimeOptimal); }
/// Loading and saving a strategy file.
constexpr bool isStrategyFile(QueryKind k) { return query_kind_detail::hasFlag(k, query_kind_detail::StrategyFile); }
/// sup, inf and bounds.
constexpr bool isBounds(QueryKind k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Bounds); }
/// Answered with a statistical result: the statistical queries, learning by
/// expectation, loading and saving a strategy.
constexpr bool hasStatisticalAnswer(QueryKind k)
{
    return isStatistical(k) || query_kind_detail::hasFlag(k, query_kind_detail::StatisticalAnswer);
}
/// Solved as a game (not learned).
constexpr bool isSolvedGame(QueryKind k) { return isGame(k) && !isLearning(k); }
