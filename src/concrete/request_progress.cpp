/*
 * Takes fresh memory and usage readings for the listener and turns its request to stop into an
 * exception.
 */
#include "concrete/request_progress.h"

#include "zones/exceptions.h"

void RequestProgress::report()
{
    get_system_memory(memory);
    update_process_peaks(usage);
    if (listener->report(progress_reading(memory, usage, 0))) throw InterruptedException("Interrupted by the user");
}
