#pragma once
// Errors raised by pipeline elements that the client reads.

#include "zones/logic_error.h"

/// A strategy whose decisions differ inside one zone cannot drive a zone-based pipeline.
class UnstableZoneStrategyUnsupported : public LogicError {
public:
    UnstableZoneStrategyUnsupported() : LogicError("$Modelchecking_zone_unstable_strategy_unsupported") {}
};

/// A query the engine cannot check in the way it is asked.
class QueryError : public LogicError {
public:
    using LogicError::LogicError;
};
