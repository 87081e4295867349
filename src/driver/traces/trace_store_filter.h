#pragma once
// The pipeline element that fills the trace store during a search: it records
// each successor with its state's predecessor index and gives the state the
// index of the new record. Sits after the stages that compute successors and
// before those that store them; a successor refused downstream loses its record.

#include "driver/traces/trace_store.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <memory>

class FilterConfiguration;
struct SearchContext;

class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// TRACESTORE with a non-null TraceStore* sets the store (not owned); every
    /// other key and a null value are ignored.
    void setProperty(const pipeline::Property& property) override;
    /// Pre: a store and a next sink are set. Answers what the next sink answers.
    bool put(Successor* successor) override;

    TraceStore* store = nullptr;
};

/// The "tracestore-filter" factory: no store and no next sink.
std::unique_ptr<pipeline::Connectable> makeTraceStoreFilter(const SearchContext& context);
