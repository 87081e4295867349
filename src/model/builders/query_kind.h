#pragma once
// The kinds of queries, generated from query_kinds.def. The property builders
// give every recorded query its kind (PropInfo::type holds the number) and
// the model checkers dispatch on it; the numbers are those the protocol shows.

#include <cstdint>
#include <optional>

enum class QueryKind : int32_t {
#define VELMOR_QUERY_KIND(name, number, family, flags) name = number,
#include "model/builders/query_kinds.def"
#undef VELMOR_QUERY_KIND
};

/// The kind's number as kept in PropInfo::type.
constexpr int32_t kindNumber(QueryKind kind) { return static_cast<int32_t>(kind); }

namespace query_kind_detail {
enum class Family : uint8_t { Reachability, Liveness, LeadsTo, Statistical, Game, Bounds };
enum QueryFlag : uint8_t { PartialObservation = 1, Learning = 2, StatisticalAnswer = 4 };
struct Row {
    int32_t number;
    Family family;
    uint8_t flags;
};
inline constexpr Row rows[] = {
#define VELMOR_QUERY_KIND(name, number, family, flags) {number, Family::family, flags},
#include "model/builders/query_kinds.def"
#undef VELMOR_QUERY_KIND
};
constexpr std::optional<Row> rowOf(int32_t number)
{
    for (const Row& row : rows)
        if (row.number == number) return row;
    return std::nullopt;
}
constexpr bool inFamily(int32_t number, Family family)
{
    const auto row = rowOf(number);
    return row && row->family == family;
}
constexpr bool hasFlag(int32_t number, QueryFlag flag)
{
    const auto row = rowOf(number);
    return row && (row->flags & flag) != 0;
}
}  // namespace query_kind_detail

/// The kind of a number, none for a number that is no kind.
constexpr std::optional<QueryKind> queryKindOf(int32_t number)
{
    if (!query_kind_detail::rowOf(number)) return std::nullopt;
    return static_cast<QueryKind>(number);
}

// The predicates take the number, so any int (also -1, no query) is answered.
/// A[] and E<> (0, 1).
constexpr bool isReachability(int32_t k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Reachability); }
/// E[] and A<> (2, 3).
constexpr bool isLiveness(int32_t k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Liveness); }
/// Leads-to and sequence charts (4, 44).
constexpr bool isLeadsTo(int32_t k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::LeadsTo); }
/// The queries of statistical checking (5 to 13).
constexpr bool isStatistical(int32_t k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Statistical); }
/// Every timed-game kind, learning included (14 to 39).
constexpr bool isGame(int32_t k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Game); }
/// Games under partial observation (30 to 33).
constexpr bool isPartialObservation(int32_t k)
{
    return query_kind_detail::hasFlag(k, query_kind_detail::PartialObservation);
}
/// Strategy learning (34 to 37).
constexpr bool isLearning(int32_t k) { return query_kind_detail::hasFlag(k, query_kind_detail::Learning); }
/// sup, inf and bounds (40 to 42).
constexpr bool isBounds(int32_t k) { return query_kind_detail::inFamily(k, query_kind_detail::Family::Bounds); }
/// Answered with a statistical result: the statistical queries and the kinds
/// 36 to 39 (learning by expectation, loading and saving a strategy).
constexpr bool hasStatisticalAnswer(int32_t k)
{
    return isStatistical(k) || query_kind_detail::hasFlag(k, query_kind_detail::StatisticalAnswer);
}
/// Solved as a game (not learned): the game kinds without 34 to 37.
constexpr bool isSolvedGame(int32_t k) { return isGame(k) && !isLearning(k); }

constexpr bool isReachability(QueryKind k) { return isReachability(kindNumber(k)); }
constexpr bool isLiveness(QueryKind k) { return isLiveness(kindNumber(k)); }
constexpr bool isLeadsTo(QueryKind k) { return isLeadsTo(kindNumber(k)); }
constexpr bool isStatistical(QueryKind k) { return isStatistical(kindNumber(k)); }
constexpr bool isGame(QueryKind k) { return isGame(kindNumber(k)); }
constexpr bool isPartialObservation(QueryKind k) { return isPartialObservation(kindNumber(k)); }
constexpr bool isLearning(QueryKind k) { return isLearning(kindNumber(k)); }
constexpr bool isBounds(QueryKind k) { return isBounds(kindNumber(k)); }
constexpr bool hasStatisticalAnswer(QueryKind k) { return hasStatisticalAnswer(kindNumber(k)); }
constexpr bool isSolvedGame(QueryKind k) { return isSolvedGame(kindNumber(k)); }
