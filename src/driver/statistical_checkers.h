#pragma once
// The hook through which the model checker reaches the statistical checkers,
// which live in a higher layer: that layer registers one factory at start-up
// (the front end wires it), and the model checker asks it for the element of
// a query kind. Without a registration no statistical query can be checked.

#include "model/builders/query_kind.h"
#include "pipeline/connectable.h"

#include <memory>

class ConcreteState;

/// A statistical checker: given the initial concrete state through put, it
/// runs the whole query and passes its verdict to its sink.
using StatisticalElement = pipeline::Filter<ConcreteState, bool>;

/// Makes the element that checks queries of `kind`; null for a kind it does not serve.
using StatisticalCheckerFactory = std::unique_ptr<StatisticalElement> (*)(QueryKind kind);

/// Replaces the registered factory (null removes it).
void setStatisticalCheckerFactory(StatisticalCheckerFactory factory);

/// The element of `kind` from the registered factory; null without a
/// factory or when the factory does not serve the kind.
std::unique_ptr<StatisticalElement> makeStatisticalChecker(QueryKind kind);
