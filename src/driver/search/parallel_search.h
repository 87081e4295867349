#pragma once
// The whole-space search on several threads.
//
// Each worker is a thread with a search set-up of its own (its own compiled
// system, pipeline and trace store: search_setup.h), made from what its owner
// hands it (SearchOwner); the table of stored zones is shared (a
// zone met by several workers is encoded and kept once, see
// storage/dbm_storage.h).
//
// Breadth-first, the stored states are shared too (storage/shared_state_table.h):
// the worker that generates a successor stores it itself, comparing it with
// the zones stored for its discrete part, and queues it for the next level.
// A level's states are taken from a shared queue in chunks, so fast workers
// explore more of a level than slow ones; the workers meet at each level's
// end, so no state of the next level is explored before every state of this
// one is stored. Trace records stay in the store of the worker that made
// them: a state names its record as (worker, record), and a worker that
// explores another's state starts with a link record naming it. Where the
// discrete parts hold long runs of zones, the workers would queue up for
// the same parts: the search gives the table up as soon as a level's counts
// show it and starts again as below. States with meta variables, doubles or
// costs go as below.
//
// Otherwise the states are partitioned by a hash of their discrete part: a
// worker stores and explores only the states it owns, which keeps every
// inclusion check exact and local. A successor owned by another worker is
// copied into a batch for that worker (discrete part and zone matrices, two
// bounds a word where they fit) and rebuilt there, the states of a part
// stored one after another in the order they came; between steps a sender
// waits, storing its own inbox, while too many batches are in flight.
// Waiting workers sleep until rung (no spinning: it took the CPU of the
// working ones on a loaded machine). A shared counter of active workers plus
// states in flight tells when the space is exhausted; a goal state stops
// everyone. Breadth-first, the workers meet at the end of each level; one
// done with its part explores chunks of states that the busy ones take out
// of their lists for it (its successors still go to their owners), so a
// level does not wait for the slowest core. Traces follow parent links
// across the workers' stores (a state received from another worker, to store
// or to explore, starts with a link record naming its sender's record) and
// are translated to the edges of the caller's system.
//
// The threads live as long as the object; the caller's thread only prepares,
// reports progress and collects the answer.

#include "driver/options/driver_settings.h"
#include "driver/traces/trace_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AbstractJob;
class SearchSetup;
class SearchWorker;
namespace ZOLT {
class Document;
}

/// What the search on several cores reads of the search it stands in for.
struct SearchOwner {
    /// The model, which each worker compiles again (one at a time).
    ZOLT::Document& document;
    /// Prepared and analysed for `job`: its options, switches, system and
    /// settings are what the workers search with; found traces go to its store.
    const SearchSetup& search;
    /// A plain E<> or A[] query; its progress is reported from the caller's thread.
    AbstractJob& job;
    /// The owner's stop request, read on the caller's thread while the workers run.
    const std::optional<std::string>& stopRequest;
};

class ParallelSearch {
public:
    explicit ParallelSearch(uint32_t workers);
    ~ParallelSearch();
    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    uint32_t size() const { return static_cast<uint32_t>(workers.size()); }

    struct Outcome {
        bool found = false;
        trace_t trace;  ///< in the owner's trace store when found and traced
        uint64_t stored = 0;
        std::optional<std::string> stopped;  ///< the owner's stop message
    };
    /// Runs the owner's reachability job on every worker; its progress and
    /// stop are honoured here (progress is reported from this thread only).
    Outcome run(const SearchOwner& owner);

private:
    /// Where the workers store their states.
    enum class Storing {
        sharedTable,  ///< breadth-first, one shared table where the states allow it
        owners,       ///< each state by the worker that owns it
    };
    /// One search. None when the shared table was given up and the search is
    /// to start again with owners.
    std::optional<Outcome> attempt(const SearchOwner& owner, Storing storing);
    /// Copies the path to record `index` of `worker` into the owner's store;
    /// answers the index of its last record there.
    int32_t rebuild(const SearchOwner& owner, int32_t worker, int32_t index);

    std::vector<std::unique_ptr<SearchWorker>> workers;
};

/// A search of `workers` threads (at least 1), as the back-end table makes it.
std::unique_ptr<ParallelSearch> makeParallelSearch(uint32_t workers);

/// The number of search workers: the driver setting when positive, otherwise
/// the hardware threads the calling thread may run on (at least 1).
uint32_t searchWorkerCount(const DriverSettings& settings);
