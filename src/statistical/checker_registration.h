#pragma once
// The statistical back-end: the checker of each statistical query kind.

#include "driver/query_backends.h"

/// The element that checks queries of `kind`; null for a kind that is not
/// statistical (randomized exploration asks for E<> and A[]).
std::unique_ptr<StatisticalElement> makeStatisticalChecker(QueryKind kind);
