#include "driver/filter_setup.h"

#include "driver/filter_registry.h"
#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/csp_transition_filter.h"
#include "runtime/system.h"

using namespace filter_names;

void configureSynchronisationFilters(FilterConfiguration& filters, const System& system)
{
    if (system.prioritised) filters.alias(COPY_FILTER, PRIORITY_FILTER);
    // modelFlag3 is the document's broadcast-guard flag, copied by the compiler.
    if (system.modelFlag3) filters.setFactory(SUCCESSOR_FILTER, pipeline::makeSuccessorFilterBroadcast);
    if (system.syncSemantics == cspSynchronisation) {
        filters.setFactory(TRANSITION_FILTER, pipeline::makeCSPTransitionFilter);
        filters.setFactory(TRANSITION_FILTER_LIVENESS, pipeline::makeCSPTransitionFilter);
    }
}
