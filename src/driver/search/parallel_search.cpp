#include "driver/search/parallel_search.h"

#include "driver/analysis/query_analysis.h"
#include "driver/jobs/bound_result.h"
#include "driver/jobs/telemetry.h"
#include "driver/options/driver_settings.h"
#include "driver/search/filter_registry.h"
#include "driver/search/reachability_filter.h"
#include "driver/search/search_setup.h"
#include "driver/jobs/verification_job.h"
#include "driver/search/zone_batch.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/passed_waiting_list.h"
#include "storage/shared_state_table.h"
#include "storage/state_order.h"
#include "storage/word_lock.h"
#include "storage/zone_storage.h"
#include "zones/dbm_body.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#if defined(__linux__)
#include <sched.h>
#endif

uint32_t searchWorkerCount(const DriverSettings& settings)
{
    if (const uint32_t set = settings.searchWorkers; set > 0) return set;
#if defined(__linux__)
    // The cores this process may run on: started under taskset or in a
    // container's cpuset, more workers than those only take turns on them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<uint32_t>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

/// The job of a worker's search: the caller's query, no reports of its own.
class WorkerJob : public AbstractJob {
public:
    using AbstractJob::AbstractJob;
    void resetTelemetry() override {}
    void progress() override {}
    void fail(const std::string& message) override { throw RuntimeException("%s", message.c_str()); }
};

ZOLT::PropInfo queryCopy(const ZOLT::PropInfo& query)
{
    ZOLT::PropInfo copy;
    copy.line = query.line;
    copy.number = query.number;
    copy.type = query.type;
    copy.expression = query.expression;
    copy.options = query.options;
    copy.declaration = query.declaration;
    return copy;
}

/// States handed to one worker, as batches of plain words. Batches move
/// between threads whole; emptied ones come back as spares for the senders.
struct alignas(64) Inbox {
    std::mutex lock;
    std::vector<BatchWords> batches;
    std::vector<BatchWords> spares;
    uint64_t states = 0;
    std::atomic<bool> filled{false};
};

/// Wakes a worker that sleeps until something it waits for may have
/// changed: a batch sent to it, the batches in flight fallen, the senders
/// of a level done, a chunk of a level handed out, the end of the run. A
/// sleeper announces itself before it looks at the rings a last time, and a
/// ringer counts before it looks for sleepers: one of them sees the other
/// (both sequentially consistent), so no ring is lost. Spinning or yielding
/// instead burnt the CPU that the working threads of a loaded machine
/// needed; so did the library's wait, which spins before it sleeps.
struct alignas(64) Bell {
    std::atomic<uint32_t> rings{0};
    std::atomic<bool> asleep{false};

    void ring()
    {
        rings.fetch_add(1);
        if (asleep.load()) storage::wakeAllOnWord(rings);
    }
    /// Sleeps unless a ring came after `seen` was read.
    void sleep(uint32_t seen)
    {
        asleep.store(true);
        if (rings.load() == seen) storage::sleepOnWord(rings, seen);
        asleep.store(false, std::memory_order_relaxed);
    }
};

/// Where the workers of the shared table meet at the end of each level. The
/// last to arrive runs the level's end and wakes the others, who sleep
/// meanwhile (the library's barrier spins and yields first, which took the
/// CPU of the workers still exploring on a loaded machine). Level ends are
/// rare, so a plain lock orders the arrivals.
class LevelGate {
public:
    explicit LevelGate(uint32_t workers) : expected(workers) {}
    /// Waits until every worker arrived (or dropped out), `end` run by the last.
    template <typename End>
    void arrive(End&& end)
    {
        uint32_t seen = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            seen = opened.load();
            if (++arrived == expected) {
                close(end);
                return;
            }
        }
        while (opened.load() == seen) storage::sleepOnWord(opened, seen);
    }
    /// Leaves for good (a failed worker); may end the level for the others.
    template <typename End>
    void drop(End&& end)
    {
        std::lock_guard<std::mutex> guard(lock);
        --expected;
        if (arrived == expected && expected > 0) close(end);
    }

private:
    template <typename End>
    void close(End& end)
    {
        end();
        arrived = 0;
        opened.fetch_add(1);
        storage::wakeAllOnWord(opened);
    }

    std::mutex lock;
    uint32_t expected;
    uint32_t arrived = 0;
    std::atomic<uint32_t> opened{0};
};

struct RunState;

/// A level of at least this many puts tells whether the table's runs are long:
/// longer than this on average.
constexpr uint64_t minimumLevelPuts = 256;
constexpr uint64_t longRuns = 8;
bool runsAreLong(uint64_t puts, uint64_t compared) { return puts >= minimumLevelPuts && compared > longRuns * puts; }

/// Closes a level: the search ends when nothing waits anywhere or a stop came.
struct LevelEnd {
    RunState* run;
    void operator()() noexcept;
};

/// States of a level handed from a busy worker to an idle one, to explore.
struct alignas(64) Chunks {
    std::mutex lock;
    std::vector<BatchWords> queued;
    std::vector<BatchWords> spares;
    std::atomic<int32_t> count{0};  ///< of queued
};

/// The stored states of a breadth-first level, in chunks: a worker takes
/// the next chunk of the current level when done with its last one, so fast
/// workers explore more of a level than slow ones, and the level ends when
/// every chunk is taken and explored.
constexpr uint32_t chunkNodes = 32;
struct LevelChunk {
    uint32_t count = 0;
    /// Of every state in it (storage::zoneWeight): a level is handed out
    /// heaviest chunk first, as one worker's list would go.
    int64_t weight = 0;
    storage::SharedStateTable::Index nodes[chunkNodes];
};
struct LevelQueue {
    std::mutex lock;
    std::vector<LevelChunk*> current;  ///< frozen while the level runs
    std::vector<LevelChunk*> next;
    std::vector<LevelChunk*> spares;
    std::vector<std::unique_ptr<LevelChunk>> all;
    alignas(64) std::atomic<size_t> taken{0};

    /// The next chunk of the current level, null once all are taken.
    LevelChunk* take()
    {
        const size_t at = taken.fetch_add(1, std::memory_order_relaxed);
        return at < current.size() ? current[at] : nullptr;
    }
    /// An empty chunk.
    LevelChunk* spare()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (spares.empty()) {
            all.push_back(std::make_unique<LevelChunk>());
            return all.back().get();
        }
        LevelChunk* c = spares.back();
        spares.pop_back();
        return c;
    }
    void giveBack(LevelChunk* c)
    {
        c->count = 0;
        std::lock_guard<std::mutex> guard(lock);
        spares.push_back(c);
    }
    void queueNext(LevelChunk* c)
    {
        std::lock_guard<std::mutex> guard(lock);
        next.push_back(c);
    }
    /// At a level's end, every worker waiting: the next level becomes
    /// current, heaviest chunks first. Larger zones explored first make
    /// larger successors, which cover the smaller ones of the next level
    /// before these are stored (one worker's list goes so too): in chunks
    /// as they came, a third more states were stored and deleted again.
    /// Its takers gave the chunks of the level back.
    void advance()
    {
        current.clear();
        current.swap(next);
        std::stable_sort(current.begin(), current.end(),
                         [](const LevelChunk* a, const LevelChunk* b) { return a->weight > b->weight; });
        taken.store(0, std::memory_order_relaxed);
    }
};

/// What the workers of one run share.
struct RunState {
    RunState(uint32_t n, bool byLevels) : unsent(n), inboxes(n), bells(n), figures(n)
    {
        if (byLevels) levels = std::make_unique<std::barrier<LevelEnd>>(n, LevelEnd{this});
    }
    std::unique_ptr<std::barrier<LevelEnd>> levels;  ///< breadth-first only
    /// Breadth-first: workers still exploring or sending their part of the
    /// level, plus chunks handed out and not yet explored and sent; 0 when
    /// every state of the level is sent.
    alignas(64) std::atomic<int64_t> unsent;
    /// Breadth-first: workers whose part of the level is done and who would
    /// take a chunk of another's.
    alignas(64) std::atomic<int32_t> idle{0};
    Chunks chunks;
    std::atomic<uint64_t> waitingSum{0};
    uint32_t count() const { return static_cast<uint32_t>(bells.size()); }
    bool levelsDone = false;
    std::vector<Inbox> inboxes;
    std::vector<Bell> bells;
    /// Active workers plus states in flight: 0 means the space is exhausted.
    alignas(64) std::atomic<int64_t> work{0};
    alignas(64) std::atomic<bool> stop{false};
    /// Workers whose search has returned; the caller's thread sleeps on it.
    std::atomic<uint32_t> finished{0};
    std::atomic<int32_t> winner{-1};
    int32_t winnerIndex = -1;  // written by the winner only
    alignas(64) std::atomic<uint64_t> expanded{0};
    /// Batches sent and not yet taken, over every inbox.
    alignas(64) std::atomic<int64_t> batches{0};
    std::mutex errorLock;
    std::exception_ptr error;
    int32_t errorWorker = -1;
    /// Breadth-first over one table of stored states (null: states are
    /// owned by workers and sent to their owners).
    std::unique_ptr<storage::SharedStateTable> table;
    std::unique_ptr<LevelGate> gate;
    LevelQueue queue;
    uint16_t level = 0;  ///< of the current level; changed at levels' ends only
    /// Of the level under way: puts into the table and the stored zones they compared.
    std::atomic<uint64_t> levelPuts{0};
    std::atomic<uint64_t> levelCompared{0};
    /// A worker saw the level's runs grow long before its end.
    std::atomic<bool> longRunsSeen{false};
    /// The table's runs of zones grew long: the search starts again with
    /// states owned by workers.
    bool abandoned = false;
    /// Table keys hold each location in a byte, four to a word (every
    /// process has fewer than 255 locations); else a word each.
    bool packedLocations = false;
    /// What each worker holds, for the owner's progress reports: written by
    /// the worker now and then, summed when a report is made (figures only,
    /// so relaxed; a line each, so that no worker writes another's).
    struct alignas(64) Figures {
        std::atomic<int64_t> stored{0};
        std::atomic<int64_t> waiting{0};
    };
    std::vector<Figures> figures;

    void fail(std::exception_ptr e, uint32_t worker)
    {
        {
            std::lock_guard<std::mutex> guard(errorLock);
            if (!error) {
                error = e;
                errorWorker = static_cast<int32_t>(worker);
            }
        }
        halt();
    }
    /// Stops every worker, waking the sleeping ones.
    void halt()
    {
        stop.store(true);
        ringAll();
    }
    void ringAll()
    {
        for (Bell& bell : bells) bell.ring();
    }
    /// Wakes one sleeping worker besides `except` for a chunk handed out:
    /// waking every sleeper made them all race for it and all but one sleep
    /// again. The ones awake are rung too (no syscall), so that none of them
    /// sleeps on a look taken before the chunk came.
    void ringOneSleeper(uint32_t except)
    {
        bool woken = false;
        for (uint32_t w = 0; w < bells.size(); ++w) {
            if (w == except) continue;
            if (!bells[w].asleep.load()) {
                bells[w].ring();
            } else if (!woken) {
                bells[w].ring();
                woken = true;
            }
        }
    }
    /// Wakes the others (a drained inbox may let them send again).
    void ringOthers(uint32_t except)
    {
        for (uint32_t w = 0; w < bells.size(); ++w)
            if (w != except) bells[w].ring();
    }
};

void LevelEnd::operator()() noexcept
{
    if (run->table) {
        // Where a discrete part has many zones, the workers queue up for its
        // lock and each put compares many of them while holding it (guarded
        // CSMA/CD: thousands of zones for some parts); states owned by one
        // worker each do better there. Fischer compares about one.
        const uint64_t puts = run->levelPuts.exchange(0);
        const uint64_t compared = run->levelCompared.exchange(0);
        if (runsAreLong(puts, compared) || run->longRunsSeen.load()) run->abandoned = true;
        run->levelsDone = run->stop.load() || run->abandoned || run->queue.next.empty();
        run->queue.advance();
        ++run->level;
        return;
    }
    run->levelsDone = run->stop.load() || run->waitingSum.load() == 0;
    run->waitingSum.store(0);
    run->unsent.store(run->count());
}

/// The run's figures in the owner's job: "Size" (states stored) and "Load"
/// (states waiting) summed over the workers, from their latest publications.
/// Joins the job's collector for the run and leaves it after.
class RunFigures : public AbstractTelemetryProvider {
public:
    RunFigures(const RunState& run, AbstractJob& job) : run(run), job(job)
    {
        if (job.telemetry) storage::registerListFigures(*this, *job.telemetry, {{1, "Size"}, {2, "Load"}});
        job.resetTelemetry();
    }
    RunFigures(const RunFigures&) = delete;
    RunFigures& operator=(const RunFigures&) = delete;
    ~RunFigures() override
    {
        // The job may keep the metric it found: it goes with this provider.
        leaveCollector();
        job.resetTelemetry();
    }
    int64_t telemetryValue(int32_t id) override
    {
        int64_t sum = 0;
        for (const RunState::Figures& f : run.figures) {
            switch (id) {
            case 1: sum += f.stored.load(std::memory_order_relaxed); break;
            case 2: sum += f.waiting.load(std::memory_order_relaxed); break;
            default: throw Bug("Unknown telemetry ID");
            }
        }
        // A worker's part of the waiting states may be taken by others first.
        return std::max<int64_t>(sum, 0);
    }

private:
    const RunState& run;
    AbstractJob& job;
};

/// A batch is sent once it holds this many words.
constexpr size_t batchWords = 8192;
/// Between steps a sender waits (storing what was sent to it) while more
/// batches than this per worker are in flight over all inboxes: a receiver
/// that the system preempts would otherwise collect whole levels of
/// matrices. The bound is over all inboxes, not each: on a loaded machine
/// some receiver is nearly always preempted, and a bound of its own inbox
/// held every sender up with it (Fischer N = 11 on 8 workers ran 2-3x longer).
constexpr int64_t batchesPerWorker = 8;
/// Received states are stored this many at a time: their buckets and
/// chains are fetched meanwhile, and are still in the cache when stored.
constexpr uint64_t heldArrivals = 32;
/// At most this many states go in one chunk of a level handed to an idle
/// worker: large enough that the hand-over costs little against exploring
/// them, small enough that the level's last states still spread out.
constexpr uint64_t chunkStates = 32;
/// Words of a batch fetched to be written ahead of the one written (a few states).
constexpr size_t fetchAheadWords = 512;

/// The mixed hash of a state's discrete part: its owner is the rest
/// modulo the workers, its high half groups received states by their part.
uint64_t partHash(const SymbolicState& state)
{
    uint64_t h = state.hash();
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

}  // namespace

/// One thread with its own search set-up. Tasks run on the thread one at a time.
class SearchWorker : public pipeline::Sink<Successor> {
public:
    explicit SearchWorker(uint32_t id) : id(id), thread([this] { loop(); }) {}
    ~SearchWorker() override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    /// Runs f on the worker's thread and waits for it; its exception passes.
    void call(std::function<void()> f)
    {
        post(std::move(f));
        wait();
    }
    void post(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            task = std::move(f);
            done = false;
            failure = nullptr;
        }
        wake.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [this] { return done; });
        if (failure) std::rethrow_exception(failure);
    }

    // ---- on the worker's thread ---------------------------------------------------

    /// Makes or refreshes the search set-up for the owner's job, its zones in
    /// the run's table.
    void prepare(const SearchOwner& owner, std::shared_ptr<storage::SharedZoneTable> zones);
    /// The search loop of one run.
    void search(RunState& run, uint32_t n);
    void searchFreely(RunState& run);
    void searchLevels(RunState& run);
    /// Breadth-first over the run's shared table: every worker stores the
    /// successors it makes and takes chunks of the level from the queue.
    void searchShared(RunState& run);

    /// The outlet of the pipeline: own successors go to the list, others are copied out.
    bool put(Successor* successor) override;
    /// The worker's edges by the owner's, for traces.
    void mapEdges(const System& owner);
    Transition translate(Transition t) const;
    /// What the last run stored through the shared table on this worker's thread.
    int64_t sharedStored() const { return lastShared; }
    /// Publishes what this worker's list or its part of the shared table holds.
    void publish();

    const uint32_t id;
    /// Copies of the owner's options and switches, which the set-up refers to.
    VerificationOptions options;
    DriverSettings switches;
    std::unique_ptr<SearchSetup> setup;
    std::shared_ptr<WorkerJob> job;
    ReachabilityFilter* filter = nullptr;
    std::unordered_map<int32_t, std::pair<int32_t, int32_t>> links;  // record -> (sender, record)
    std::unordered_map<const Edge*, Edge*> edgeMap;
    const System* mappedFor = nullptr;
    const System* mappedFrom = nullptr;

private:
    void loop();
    /// Sends the batch for `to` (counting its states as work in flight).
    void send(uint32_t to);
    void sendAll();
    /// sendAll, then the wait for full inboxes; only between steps, as it stores received states.
    void sendAndThrottle();
    /// Takes and stores the states sent to this worker; false when none came.
    bool receive();
    /// Breadth-first: while others are idle, hands a chunk of the current
    /// level to them; only between steps.
    void share();
    /// Explores a chunk that another worker handed out; false when none is queued.
    bool help();
    /// Appends the state to a batch; `group` orders received states (see receive).
    /// With `stored`, the zone goes as ZoneBatchCodec::writeStored writes it.
    void encode(const SymbolicState& state, uint32_t group, BatchWords& out,
                const std::vector<uint32_t>* stored = nullptr);
    /// How a state's zone is written: as ZoneBatchCodec::write does, or as
    /// writeStored does (the chunks of a level handed to another worker).
    enum class ZoneForm { batch, stored };
    SymbolicState* decode(const int32_t*& at, int32_t& sender, ZoneForm form);
    /// decode, and with traces a link record naming the sender's record.
    SymbolicState* unpack(const int32_t*& at, ZoneForm form);
    /// Holds a successor for the shared table (takes it).
    bool storeShared(Successor* successor);
    /// Stores the first `count` held successors in the shared table; the
    /// others stay held.
    void flushShared(size_t count);
    /// Takes a record of the shared table and explores its state, unless it was deleted.
    void exploreShared(storage::SharedStateTable::Index node);
    /// Queues a record for the next level, in a chunk of its weight.
    void queueNext(storage::SharedStateTable::Index node, int64_t weight);
    /// Queues the chunks being filled; at a level's end.
    void closeChunks();

    std::mutex lock;
    std::condition_variable wake, finished;
    std::function<void()> task;
    bool quit = false;
    bool done = true;
    std::exception_ptr failure;

    uint64_t steps = 0;
    RunState* run = nullptr;
    uint32_t n = 1;
    std::vector<BatchWords> outboxes;
    std::vector<uint64_t> outboxStates;
    /// Words of each outbox fetched to be written (see put).
    std::vector<size_t> outboxFetched;
    std::vector<BatchWords> incoming;
    /// The states of the incoming batches, in the order they are stored.
    struct Arrival {
        /// The part's group, the zone's weight (ZoneBatchCodec::weight) from
        /// heaviest, and the order they came in, as one number.
        uint64_t order;
        const int32_t* at;
        uint32_t words;
    };
    std::vector<Arrival> arrivals;
    /// Words of a state in a batch before its zone.
    size_t headerWords = 0;
    /// The locations of each process of the worker's system, by local index.
    std::vector<Location* const*> processLocations;
    BatchWords chunk;
    std::vector<uint32_t> storedZone;
    std::vector<Edge*> edgeBuffer;
    ZoneBatchCodec zoneWords;
    TraceStore* store = nullptr;
    // The shared table's run.
    std::unique_ptr<storage::SharedStateTable::Access> access;
    std::vector<int32_t> key;
    std::vector<storage::SharedStateTable::Index> added;
    /// Stored in the place of deleted states of the current level: explored
    /// by this worker within the level.
    std::vector<storage::SharedStateTable::Index> extras;
    /// Chunks of the next level being filled, one for each weight met
    /// lately; when a new weight needs a place, one in turn goes out part full.
    static constexpr size_t openChunks = 16;
    std::array<LevelChunk*, openChunks> filling{};
    size_t lastFilled = 0;
    size_t nextClosed = 0;
    struct Held {
        SymbolicState* state;
        uint32_t hash;
    };
    std::vector<Held> held;
    std::vector<int32_t> heldKeys;  // key.size() words for each held state
    std::vector<size_t> deferred;   // held states whose buckets were busy
    int64_t lastShared = 0;
    /// Shared table: records this worker queued and took, for its figures.
    int64_t queuedHere = 0;
    int64_t takenHere = 0;
    /// Its own list's figures, where states are owned by workers.
    AbstractTelemetryProvider* listFigures = nullptr;

    std::thread thread;  // last: starts once the rest is built
};

/// Keeps the goal state's record and stops every worker.
class WorkerGoal : public pipeline::Sink<Successor> {
public:
    WorkerGoal(RunState& run, uint32_t id) : run(run), id(id) {}
    bool put(Successor* successor) override
    {
        if (successor == nullptr) return false;
        int32_t none = -1;
        if (run.winner.compare_exchange_strong(none, static_cast<int32_t>(id))) {
            run.winnerIndex = successor->state->storeIndex;
        }
        run.halt();
        SymbolicState::recycle(successor->state);
        successor->state = nullptr;
        return true;
    }
    RunState& run;
    uint32_t id;
};

void SearchWorker::loop()
{
    // Zones made on this thread come from its own pools; everything the
    // set-up holds goes before the pools do.
    dbm::ThreadZonePools pools;
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return quit || (!done && task); });
            if (quit && (done || !task)) break;
            next = std::move(task);
            task = nullptr;
        }
        std::exception_ptr caught;
        try {
            next();
        } catch (...) {
            caught = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            failure = caught;
            done = true;
        }
        finished.notify_all();
    }
    filter = nullptr;
    job.reset();
    setup.reset();
}

void SearchWorker::mapEdges(const System& owner)
{
    const System& own = *setup->system();
    if (mappedFor == &owner && mappedFrom == &own) return;
    edgeMap.clear();
    for (size_t p = 0; p < own.processes.size() && p < owner.processes.size(); ++p) {
        const auto& mine = own.processes[p]->outgoing;
        const auto& theirs = owner.processes[p]->outgoing;
        for (size_t l = 0; l < mine.size() && l < theirs.size(); ++l)
            for (size_t k = 0; k < mine[l].size() && k < theirs[l].size(); ++k)
                edgeMap.emplace(mine[l][k].get(), theirs[l][k].get());
    }
    mappedFor = &owner;
    mappedFrom = &own;
}

Transition SearchWorker::translate(Transition t) const
{
    std::vector<Edge*> edges;
    for (Edge* const* e = t.data(); e != nullptr && *e != nullptr; ++e) {
        auto found = edgeMap.find(*e);
        if (found == edgeMap.end()) throw Bug("A worker's edge has no counterpart");
        edges.push_back(found->second);
    }
    edges.push_back(nullptr);
    return Transition::intern(edges.data());
}

void SearchWorker::prepare(const SearchOwner& owner, std::shared_ptr<storage::SharedZoneTable> zones)
{
    const VerificationOptions& given = owner.search.options();
    if (setup && invalidatesModelChecker(options, given)) {
        filter = nullptr;
        job.reset();
        setup.reset();
    }
    options = given;
    switches = owner.search.switches();
    if (!setup) setup = std::make_unique<SearchSetup>(options, switches);
    setup->registry().setSettings(switches);
    setup->shareZones(std::move(zones));
    job = std::make_shared<WorkerJob>(queryCopy(owner.job.query));
    // As the owner prepared its own search: compile when there is no system,
    // the settings, the query's analysis, then the search with the owner's
    // extrapolation and the query's clock bounds.
    const SearchSettings& theirs = owner.search.settings();
    auto drop = [this] {
        filter = nullptr;
        setup->deactivate();
        setup->release();
    };
    try {
        setup->compile(owner.document);
        setup->prepareSettings(job.get(), theirs.plainReachability);
    } catch (...) {
        drop();
        throw;
    }
    std::vector<BoundResult> none;
    QueryAnalysis analysis{*setup->compiler(), *setup->system(), setup->registry(), *job, none};
    analyseQuery(analysis);
    ExtrapolationInfo extra(theirs.extrapolation);
    job->visitExpressions(extra);
    try {
        setup->prepareSearch(job.get(), extra);
    } catch (...) {
        drop();
        throw;
    }
    filter = setup->reachabilityFilter();
    if (filter == nullptr) throw Bug("A search worker needs a reachability filter");
}

void SearchWorker::encode(const SymbolicState& state, uint32_t group, BatchWords& out,
                          const std::vector<uint32_t>* stored)
{
    // The header at once: a word at a time, every word checked the capacity.
    const size_t first = out.size();
    out.resize(first + headerWords);
    int32_t* at = out.data() + first;
    *at++ = static_cast<int32_t>(id);
    *at++ = static_cast<int32_t>(group);
    *at++ = state.storeIndex;
    *at++ = state.userTag;
    for (const Location* l : state.locations) *at++ = l ? l->getLocalIndex() + 1 : 0;
    at = std::copy(state.ints.begin(), state.ints.end(), at);
    at = std::copy(state.metas.begin(), state.metas.end(), at);
    if (!state.doubles.empty()) std::memcpy(at, state.doubles.data(), state.doubles.size() * sizeof(double));
    if (stored == nullptr)
        zoneWords.write(state.zone, out);
    else
        zoneWords.writeStored(*stored, state.zone, out);
}

SymbolicState* SearchWorker::decode(const int32_t*& at, int32_t& sender, ZoneForm form)
{
    System* system = setup->system();
    SymbolicState* state = SymbolicState::create(system);
    sender = *at++;
    ++at;  // the group
    state->storeIndex = *at++;
    state->userTag = *at++;
    for (size_t p = 0; p < state->locations.size(); ++p) {
        const int32_t l = *at++;
        state->locations[p] = l == 0 ? nullptr : processLocations[p][l - 1];
    }
    std::copy(at, at + state->ints.size(), state->ints.begin());
    at += state->ints.size();
    std::copy(at, at + state->metas.size(), state->metas.begin());
    at += state->metas.size();
    if (!state->doubles.empty()) {
        std::memcpy(state->doubles.data(), at, state->doubles.size() * sizeof(double));
        at += 2 * state->doubles.size();
    }
    if (form == ZoneForm::stored)
        zoneWords.readStored(at, state->zone);
    else
        zoneWords.read(at, state->zone);
    return state;
}

SymbolicState* SearchWorker::unpack(const int32_t*& at, ZoneForm form)
{
    int32_t sender = 0;
    SymbolicState* state = decode(at, sender, form);
    if (store != nullptr) {
        // A link record: the trace goes on in the sender's store.
        const int32_t from = state->storeIndex;
        state->storeIndex = static_cast<int32_t>(store->push(Transition(), -1));
        links.emplace(state->storeIndex, std::make_pair(sender, from));
    }
    return state;
}

bool SearchWorker::put(Successor* successor)
{
    if (successor == nullptr || successor->state == nullptr) return false;
    if (access) return storeShared(successor);
    const uint64_t h = partHash(*successor->state);
    const auto to = static_cast<uint32_t>(h % n);
    if (to == id) {
        filter->accept(successor);
        return true;
    }
    BatchWords& box = outboxes[to];
    if (box.capacity() == 0) box.reserve(batchWords + 1024);
    // A batch's lines were last read by its receiver, on another core: each
    // write of one would wait for the line. Fetched to be written a few
    // states ahead, they come meanwhile.
    const size_t ahead = std::min(box.size() + fetchAheadWords, box.capacity());
    for (size_t& fetched = outboxFetched[to]; fetched < ahead; fetched += 16)
        storage::prefetchToWrite(box.data() + fetched);
    encode(*successor->state, static_cast<uint32_t>(h >> 32), box);
    ++outboxStates[to];
    SymbolicState::recycle(successor->state);
    successor->state = nullptr;
    if (box.size() >= batchWords) send(to);
    return true;
}

bool SearchWorker::storeShared(Successor* successor)
{
    SymbolicState* s = successor->state;
    const size_t first = heldKeys.size();
    heldKeys.resize(first + key.size());
    int32_t* words = heldKeys.data() + first;
    size_t at = 0;
    if (run->packedLocations) {
        // Keys are shorter: fewer bytes to hash, compare and keep per discrete part.
        uint32_t word = 0;
        uint32_t shift = 0;
        for (const Location* l : s->locations) {
            word |= static_cast<uint32_t>(l ? l->getLocalIndex() + 1 : 0) << shift;
            shift += 8;
            if (shift == 32) {
                words[at++] = static_cast<int32_t>(word);
                word = 0;
                shift = 0;
            }
        }
        if (shift != 0) words[at++] = static_cast<int32_t>(word);
    } else {
        for (const Location* l : s->locations) words[at++] = l ? l->getLocalIndex() + 1 : 0;
    }
    for (int32_t v : s->ints) words[at++] = v;
    // Held until the next state's expansion ends: the buckets of its
    // successors are fetched meanwhile, then their chains, and only then
    // are they stored.
    held.push_back(Held{s, access->prepare(words)});
    successor->state = nullptr;
    return true;
}

void SearchWorker::flushShared(size_t count)
{
    // A part's bucket that another worker holds is passed over and tried
    // again after the others: waiting for it, the workers queued up behind
    // one that stored a new zone or was preempted.
    auto store = [&](size_t k, bool wait) {
        SymbolicState* s = held[k].state;
        held[k].state = nullptr;  // not recycled below if put or the pipeline throws
        added.clear();
        const storage::Placement placed =
            access->put(heldKeys.data() + k * key.size(), held[k].hash, s->zone, static_cast<uint16_t>(id),
                        s->storeIndex, s->userTag != 0 ? 1 : 0, run->level, static_cast<uint16_t>(run->level + 1),
                        added, wait);
        if (placed == storage::Placement::busy) {
            held[k].state = s;
            deferred.push_back(k);
            return;
        }
        if (placed == storage::Placement::none) {
            SymbolicState::recycle(s);
            return;
        }
        queuedHere += static_cast<int64_t>(added.size());
        if (placed == storage::Placement::current) {
            extras.insert(extras.end(), added.begin(), added.end());
        } else {
            const int64_t weight = storage::zoneWeight(s);
            for (const storage::SharedStateTable::Index node : added) queueNext(node, weight);
        }
        Successor stored{s, pipeline::emptyTransition(), nullptr};
        filter->passStored(&stored);
    };
    deferred.clear();
    try {
        for (size_t k = 0; k < count; ++k) store(k, false);
        for (const size_t k : deferred) store(k, true);
    } catch (...) {
        for (const Held& h : held)
            if (h.state != nullptr) SymbolicState::recycle(h.state);
        held.clear();
        heldKeys.clear();
        throw;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count));
    heldKeys.erase(heldKeys.begin(), heldKeys.begin() + static_cast<std::ptrdiff_t>(count * key.size()));
}

void SearchWorker::queueNext(storage::SharedStateTable::Index node, int64_t weight)
{
    size_t k = lastFilled;
    if (filling[k] == nullptr || filling[k]->weight != weight) {
        k = openChunks;
        size_t free = openChunks;
        for (size_t i = 0; i < openChunks; ++i) {
            if (filling[i] == nullptr) {
                if (free == openChunks) free = i;
            } else if (filling[i]->weight == weight) {
                k = i;
                break;
            }
        }
        if (k == openChunks) {
            if (free == openChunks) {
                free = nextClosed;
                nextClosed = (nextClosed + 1) % openChunks;
                run->queue.queueNext(filling[free]);
            }
            filling[free] = run->queue.spare();
            filling[free]->weight = weight;
            k = free;
        }
        lastFilled = k;
    }
    LevelChunk* c = filling[k];
    c->nodes[c->count++] = node;
    if (c->count == chunkNodes) {
        run->queue.queueNext(c);
        filling[k] = nullptr;
    }
}

void SearchWorker::closeChunks()
{
    for (LevelChunk*& c : filling) {
        if (c != nullptr) run->queue.queueNext(c);
        c = nullptr;
    }
}

void SearchWorker::exploreShared(storage::SharedStateTable::Index node)
{
    dbm::dbm_t zone(1);
    uint16_t from = 0;
    int32_t record = -1;
    uint8_t mark = 0;
    ++takenHere;
    if (!access->take(node, key.data(), zone, from, record, mark)) return;
    const int32_t* words = key.data();
    System* system = setup->system();
    SymbolicState* state = SymbolicState::create(system);
    const size_t processes = state->locations.size();
    for (size_t p = 0; p < processes; ++p) {
        int32_t l = 0;
        if (run->packedLocations) {
            l = static_cast<int32_t>((static_cast<uint32_t>(words[p / 4]) >> (8 * (p % 4))) & 0xFF);
        } else {
            l = words[p];
        }
        state->locations[p] = l == 0 ? nullptr : system->processes[p]->locations[static_cast<size_t>(l - 1)];
    }
    words += run->packedLocations ? (processes + 3) / 4 : processes;
    for (int32_t& v : state->ints) v = *words++;
    state->zone = zone;
    state->userTag = mark;
    state->storeIndex = record;
    if (store != nullptr && from != id && record != -1) {
        // A link record: the trace goes on in the store of the worker that stored the state.
        state->storeIndex = static_cast<int32_t>(store->push(Transition(), -1));
        links.emplace(state->storeIndex, std::make_pair(static_cast<int32_t>(from), record));
    }
    // The successors of the state explored before are stored now, their
    // chains fetched then; this one's are fetched now, their buckets
    // fetched while they were made, and stored after the next state's
    // expansion. Stored at once, the puts waited for each record in turn.
    const size_t before = held.size();
    filter->expand(state);
    flushShared(before);
    for (const Held& h : held) access->prefetchChain(h.hash);
    if ((++steps & 63) == 0) {
        run->expanded.fetch_add(64, std::memory_order_relaxed);
        publish();
        // The level's counts so far: where the runs are long, the rest of
        // the level would only queue up for the same parts before the table
        // is given up at its end.
        const storage::SharedStateTable::Access::Counts counts = access->takeCounts();
        const uint64_t puts = run->levelPuts.fetch_add(counts.puts, std::memory_order_relaxed) + counts.puts;
        const uint64_t compared =
            run->levelCompared.fetch_add(counts.compared, std::memory_order_relaxed) + counts.compared;
        if (runsAreLong(puts, compared)) {
            run->longRunsSeen.store(true);
            run->halt();
        }
    }
}

void SearchWorker::publish()
{
    RunState::Figures& mine = run->figures[id];
    int64_t stored = 0;
    int64_t waiting = 0;
    if (access) {
        stored = access->stored();
        waiting = queuedHere - takenHere;
    } else if (listFigures != nullptr) {
        // The list's counters as they stand: no flush of what it holds back.
        stored = listFigures->telemetryValue(1);
        waiting = listFigures->telemetryValue(2);
    }
    mine.stored.store(stored, std::memory_order_relaxed);
    mine.waiting.store(waiting, std::memory_order_relaxed);
}

void SearchWorker::searchShared(RunState& shared)
{
    // Level by level, as one breadth-first list would go: no state of the
    // next level is explored before every state of this one is stored.
    for (;;) {
        LevelChunk* chunk = nullptr;
        uint32_t at = 0;
        while (!shared.stop.load(std::memory_order_relaxed)) {
            if (!extras.empty()) {
                const storage::SharedStateTable::Index node = extras.back();
                extras.pop_back();
                exploreShared(node);
            } else if (chunk != nullptr && at < chunk->count) {
                // Records queued long ago are out of the cache: fetched two states ahead.
                if (at + 2 < chunk->count) access->prefetchRecord(chunk->nodes[at + 2]);
                if (at + 1 < chunk->count) access->prefetchBucket(chunk->nodes[at + 1]);
                exploreShared(chunk->nodes[at++]);
            } else {
                if (chunk != nullptr) shared.queue.giveBack(chunk);
                chunk = shared.queue.take();
                at = 0;
                if (chunk == nullptr) {
                    // The level's last successors; some may go to `extras`.
                    if (held.empty()) break;
                    flushShared(held.size());
                    continue;
                }
                access->prefetchRecord(chunk->nodes[0]);
                if (chunk->count > 1) access->prefetchRecord(chunk->nodes[1]);
            }
        }
        if (chunk != nullptr) shared.queue.giveBack(chunk);
        extras.clear();
        const storage::SharedStateTable::Access::Counts counts = access->takeCounts();
        shared.levelPuts.fetch_add(counts.puts, std::memory_order_relaxed);
        shared.levelCompared.fetch_add(counts.compared, std::memory_order_relaxed);
        closeChunks();
        publish();
        shared.gate->arrive(LevelEnd{&shared});
        if (shared.levelsDone) break;
    }
}

void SearchWorker::send(uint32_t to)
{
    if (outboxStates[to] == 0) return;
    run->work.fetch_add(static_cast<int64_t>(outboxStates[to]));
    Inbox& box = run->inboxes[to];
    {
        std::lock_guard<std::mutex> guard(box.lock);
        box.batches.push_back(std::move(outboxes[to]));
        outboxes[to] = BatchWords();
        if (!box.spares.empty()) {
            outboxes[to].swap(box.spares.back());
            box.spares.pop_back();
        }
        box.states += outboxStates[to];
        box.filled.store(true, std::memory_order_release);
    }
    outboxStates[to] = 0;
    outboxFetched[to] = 0;
    run->batches.fetch_add(1);
    run->bells[to].ring();
}

void SearchWorker::sendAll()
{
    for (uint32_t to = 0; to < n; ++to) send(to);
}

void SearchWorker::sendAndThrottle()
{
    sendAll();
    // Every waiting sender stores its own inbox meanwhile and a receiver
    // never waits for its sender otherwise, so two full inboxes cannot hold
    // each other up; a stop ends the wait (a failed worker drains nothing).
    Bell& bell = run->bells[id];
    const int64_t budget = batchesPerWorker * n;
    for (;;) {
        const uint32_t seen = bell.rings.load();
        if (run->stop.load(std::memory_order_relaxed)) break;
        if (run->batches.load() <= budget) break;
        if (!receive()) bell.sleep(seen);
    }
}

bool SearchWorker::receive()
{
    Inbox& box = run->inboxes[id];
    if (!box.filled.load(std::memory_order_acquire)) return false;
    uint64_t states = 0;
    size_t taken = 0;
    {
        std::lock_guard<std::mutex> guard(box.lock);
        incoming.swap(box.batches);
        taken = incoming.size();
        states = box.states;
        box.states = 0;
        box.filled.store(false, std::memory_order_relaxed);
    }
    // Senders may wait for the batches in flight to drop.
    const auto took = static_cast<int64_t>(taken);
    if (run->batches.fetch_sub(took) > batchesPerWorker * n) run->ringOthers(id);
    // Stored grouped by discrete part: the puts of one part then find its
    // run and index in the cache. Within a part larger zones go first, as a
    // level's list hands them out: a zone within another then comes after it
    // and is found covered, where it was stored and deleted again when it
    // came first (equal weights in the order they came). Puts of different
    // parts do not meet, so the grouping changes nothing that is stored.
    // The order packs the group's high 24 bits, the weight in 24 bits and
    // the arrival's place in 16. Parts that share a group's bits, weights
    // beyond 24 bits (clamped) and places beyond 16 bits (the last one)
    // only lose some of the order, which is a matter of speed, not of what
    // is stored; one comparison of integers sorts them.
    constexpr int64_t weightRange = int64_t{1} << 23;
    constexpr uint32_t lastPlace = 0xFFFF;
    arrivals.clear();
    for (BatchWords& batch : incoming) {
        const int32_t* at = batch.data();
        const int32_t* end = at + batch.size();
        while (at < end) {
            const int64_t weight = std::clamp<int64_t>(ZoneBatchCodec::weight(at + headerWords), -weightRange,
                                                       weightRange - 1);
            const auto light = static_cast<uint64_t>(weightRange - 1 - weight);
            const auto group = static_cast<uint64_t>(static_cast<uint32_t>(at[1]) >> 8);
            const auto place = static_cast<uint64_t>(std::min<size_t>(arrivals.size(), lastPlace));
            const int32_t* next = ZoneBatchCodec::skip(at + headerWords);
            arrivals.push_back(
                Arrival{group << 40 | light << 16 | place, at, static_cast<uint32_t>(next - at)});
            at = next;
        }
    }
    std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.order < b.order; });
    uint64_t held = 0;
    for (size_t k = 0; k < arrivals.size(); ++k) {
        // Sorted, they are read out of the order they were written in, where
        // the lines of the next ones would not be fetched ahead.
        if (k + 2 < arrivals.size()) {
            const Arrival& ahead = arrivals[k + 2];
            for (uint32_t w = 0; w < ahead.words; w += 16) __builtin_prefetch(ahead.at + w);
        }
        const Arrival& arrival = arrivals[k];
        const int32_t* at = arrival.at;
        SymbolicState* state = unpack(at, ZoneForm::batch);
        Successor s{state, pipeline::emptyTransition(), nullptr};
        filter->accept(&s);
        if (++held == heldArrivals) {
            filter->flushList();
            held = 0;
        }
    }
    filter->flushList();
    {
        // Emptied batches go back for the senders: a batch freed here and
        // allocated again by a sender made the heap hand pages back and fault
        // them in again (with flushes on every core), which cost more than
        // the copying itself. But only a few per inbox: each inbox would
        // otherwise keep as many as were ever in flight to it, up to the
        // whole budget for every inbox once it was preempted.
        std::lock_guard<std::mutex> guard(box.lock);
        for (BatchWords& batch : incoming) {
            if (box.spares.size() >= 2 * batchesPerWorker) break;
            batch.clear();
            box.spares.push_back(std::move(batch));
        }
    }
    incoming.clear();
    run->work.fetch_sub(static_cast<int64_t>(states));
    return true;
}

void SearchWorker::share()
{
    // A chunk counts as unsent before the level's part of this worker can
    // end, so the level cannot close while it is out.
    const auto idle = static_cast<uint64_t>(run->idle.load(std::memory_order_relaxed));
    if (idle == 0 || static_cast<uint64_t>(run->chunks.count.load(std::memory_order_relaxed)) >= idle) return;
    const uint64_t left = filter->levelLeft();
    // Half of what is left, shared among the idle ones and this worker.
    const uint64_t states = std::min(chunkStates, left / (idle + 1));
    if (states == 0) return;
    chunk.clear();
    uint64_t taken = 0;
    while (taken < states) {
        // The zone as it is stored: its taker decodes it, not this worker,
        // which may own the parts that the level waits on.
        SymbolicState* state = filter->take(storedZone);
        if (state == nullptr) break;
        encode(*state, 0, chunk, &storedZone);
        SymbolicState::recycle(state);
        ++taken;
    }
    if (taken == 0) return;
    run->unsent.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(run->chunks.lock);
        run->chunks.queued.push_back(std::move(chunk));
        chunk = BatchWords();
        if (!run->chunks.spares.empty()) {
            chunk.swap(run->chunks.spares.back());
            run->chunks.spares.pop_back();
        }
        run->chunks.count.fetch_add(1);
    }
    run->ringOneSleeper(id);
}

bool SearchWorker::help()
{
    if (run->chunks.count.load() == 0) return false;
    BatchWords work;
    {
        std::lock_guard<std::mutex> guard(run->chunks.lock);
        if (run->chunks.queued.empty()) return false;
        work = std::move(run->chunks.queued.back());
        run->chunks.queued.pop_back();
        run->chunks.count.fetch_sub(1);
    }
    const int32_t* at = work.data();
    const int32_t* end = at + work.size();
    uint64_t explored = 0;
    while (at < end && !run->stop.load(std::memory_order_relaxed)) {
        SymbolicState* state = unpack(at, ZoneForm::stored);
        filter->expand(state);
        ++explored;
    }
    run->expanded.fetch_add(explored, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(run->chunks.lock);
        if (run->chunks.spares.size() < run->count()) {
            work.clear();
            run->chunks.spares.push_back(std::move(work));
        }
    }
    // Its successors are all sent before the chunk stops counting.
    sendAndThrottle();
    if (run->unsent.fetch_sub(1) == 1) run->ringAll();
    return true;
}

void SearchWorker::searchFreely(RunState& shared)
{
    while (!shared.stop.load(std::memory_order_relaxed)) {
        if ((steps & 15) == 0) receive();
        if (filter->step()) {
            ++steps;
            if ((steps & 63) == 0) {
                shared.expanded.fetch_add(64, std::memory_order_relaxed);
                publish();
                sendAndThrottle();
            }
            continue;
        }
        if (receive()) continue;
        sendAll();
        publish();
        // Idle: active again only through states sent here. Who takes the
        // count to 0 ends the run: nothing is left anywhere.
        if (shared.work.fetch_sub(1) == 1) {
            shared.halt();
            break;
        }
        Bell& bell = shared.bells[id];
        bool resumed = false;
        for (;;) {
            const uint32_t seen = bell.rings.load();
            if (shared.stop.load(std::memory_order_relaxed)) break;
            if (shared.inboxes[id].filled.load(std::memory_order_acquire)) {
                shared.work.fetch_add(1);
                resumed = true;
                break;
            }
            bell.sleep(seen);
        }
        if (!resumed) break;
    }
}

void SearchWorker::searchLevels(RunState& shared)
{
    // Level by level, as one breadth-first list would go: a worker waits for
    // the others at the end of each level, so no state of the next level is
    // explored before every state of this one is stored (a larger zone found
    // late would otherwise delete states already explored).
    // A worker done with its part of a level explores chunks of the others'
    // parts: a level waits for its slowest worker, and the cores are not
    // equally fast.
    sendAll();
    for (;;) {
        // Until every state of the level is sent, what comes is stored at
        // once: batches waiting in an inbox hold whole matrices, far more
        // than the list keeps of a state.
        shared.idle.fetch_add(1);
        if (shared.unsent.fetch_sub(1) == 1) shared.ringAll();
        Bell& bell = shared.bells[id];
        for (;;) {
            const uint32_t seen = bell.rings.load();
            if (shared.stop.load(std::memory_order_relaxed)) break;
            if (shared.unsent.load() == 0) break;
            // Storing first: only this worker can store what was sent to
            // it, while any idle worker can explore a chunk. A worker that
            // owns a busy part and helped instead left the level waiting for
            // its inbox.
            if (receive() || help()) continue;
            bell.sleep(seen);
        }
        shared.idle.fetch_sub(1);
        receive();
        shared.waitingSum.fetch_add(filter->waitingStates());
        publish();
        shared.levels->arrive_and_wait();  // the sum is complete
        if (shared.levelsDone) break;
        // The level ends when the list has handed it all out, here or in chunks.
        filter->openLevel();
        while (!shared.stop.load(std::memory_order_relaxed) && filter->step()) {
            ++steps;
            if (filter->atLevelEnd()) break;
            if ((steps & 3) == 0) receive();
            share();
            if ((steps & 63) == 0) {
                shared.expanded.fetch_add(64, std::memory_order_relaxed);
                publish();
                sendAndThrottle();
            }
        }
        sendAndThrottle();
    }
}

void SearchWorker::search(RunState& shared, uint32_t workers)
{
    run = &shared;
    n = workers;
    outboxes.assign(n, {});
    outboxStates.assign(n, 0);
    outboxFetched.assign(n, 0);
    {
        SymbolicState* probe = SymbolicState::create(setup->system());
        headerWords =
            4 + probe->locations.size() + probe->ints.size() + probe->metas.size() + 2 * probe->doubles.size();
        SymbolicState::recycle(probe);
        processLocations.clear();
        for (const auto& process : setup->system()->processes)
            processLocations.push_back(process->locations.data());
    }
    links.clear();
    store = setup->traceStore();
    queuedHere = 0;
    takenHere = 0;
    listFigures = dynamic_cast<AbstractTelemetryProvider*>(filter->waitingList());
    // Whether this run's delays stop a clock: the owner takes it in after the run.
    setup->system()->stopwatchesUsed = false;
    if (shared.table) {
        access = std::make_unique<storage::SharedStateTable::Access>(*shared.table);
        key.assign(shared.table->keyWords(), 0);
        extras.clear();
        filling.fill(nullptr);
        lastFilled = 0;
        nextClosed = 0;
    }
    WorkerGoal goal(shared, id);
    filter->setSink(&goal);
    filter->setOutlet(this);
    filter->setProperty({pipeline::keys::JOB, job.get()});
    // Workers search plain E<> and A[] only: no bounds to feed back.
    filter->setProperty({pipeline::keys::SUP_FEEDBACK, static_cast<BoundResult*>(nullptr)});
    filter->setProperty({pipeline::keys::EXPRESSION, job->expression(0).get()});
    filter->setProperty({pipeline::keys::STRATEGY, static_cast<StrategyInterface*>(nullptr)});
    // A worker whose level ends in deleted states, or in states handed out,
    // would otherwise go on into its next level while the others still store
    // into it: work on states deleted later, and a goal found a level too deep.
    filter->setProperty({pipeline::keys::LEVEL_AT_A_TIME, shared.levels != nullptr});
    filter->start();
    filter->beginSteps();
    steps = 0;
    try {
        if (id == 0) {
            Successor initial{setup->initialState(*job), pipeline::emptyTransition(), nullptr};
            filter->inject(&initial);
            if (access) {
                for (const Held& h : held) access->prefetchChain(h.hash);
                flushShared(held.size());
            }
        }
        if (shared.table)
            searchShared(shared);
        else if (shared.levels)
            searchLevels(shared);
        else
            searchFreely(shared);
    } catch (...) {
        shared.fail(std::current_exception(), id);
        if (shared.gate)
            shared.gate->drop(LevelEnd{&shared});
        else if (shared.levels)
            shared.levels->arrive_and_drop();
    }
    // Nothing of this run may stay in the list or the boxes.
    filter->setOutlet(nullptr);
    filter->finish();
    outboxes.clear();
    outboxStates.clear();
    extras.clear();
    filling.fill(nullptr);
    for (const Held& h : held) SymbolicState::recycle(h.state);
    held.clear();
    heldKeys.clear();
    lastShared = access ? access->stored() : 0;
    access.reset();
}

ParallelSearch::ParallelSearch(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) workers.push_back(std::make_unique<SearchWorker>(i));
}

ParallelSearch::~ParallelSearch() = default;

std::unique_ptr<ParallelSearch> makeParallelSearch(uint32_t workers)
{
    return std::make_unique<ParallelSearch>(workers);
}

ParallelSearch::Outcome ParallelSearch::run(const SearchOwner& owner)
{
    if (std::optional<Outcome> shared = attempt(owner, Storing::sharedTable)) return *shared;
    return *attempt(owner, Storing::owners);
}

std::optional<ParallelSearch::Outcome> ParallelSearch::attempt(const SearchOwner& owner, Storing storing)
{
    // Over the shared table the workers store their zones in one table: a
    // zone met by several workers (most are, with states spread by their
    // discrete parts) is stored and encoded once. States owned by workers
    // keep their zones in each worker's own storage: its stores take no
    // locks, and zones of deleted states go back.
    const bool sharedZones =
        storing == Storing::sharedTable && owner.search.options().searchOrder == SearchOrder::breadthFirst;
    const bool reduce = owner.search.options().stateRepresentation == StateRepresentation::compactDbm;
    const std::shared_ptr<storage::SharedZoneTable> zones =
        sharedZones ? storage::makeSharedZoneTable(storage::searchZoneStorage(reduce)) : nullptr;
    // One at a time: compiling reads the shared document.
    for (auto& worker : workers) worker->call([&] { worker->prepare(owner, zones); });

    const uint32_t n = size();
    const bool byLevels = owner.search.options().searchOrder == SearchOrder::breadthFirst;
    RunState shared(n, byLevels);
    shared.work.store(n);
    if (byLevels && storing == Storing::sharedTable) {
        // States with meta variables, doubles or a cost compare by more than
        // their discrete words and zones: those stay with their owners.
        SymbolicState* probe = SymbolicState::create(owner.search.system());
        const bool plain =
            probe->metas.empty() && probe->doubles.empty() && owner.search.system()->stateCost() == nullptr;
        shared.packedLocations = true;
        for (const auto& process : owner.search.system()->processes)
            shared.packedLocations = shared.packedLocations && process->locations.size() < 255;
        const size_t locationWords =
            shared.packedLocations ? (probe->locations.size() + 3) / 4 : probe->locations.size();
        const auto words = static_cast<uint32_t>(locationWords + probe->ints.size());
        SymbolicState::recycle(probe);
        if (plain) {
            shared.table = std::make_unique<storage::SharedStateTable>(
                zones, words,
                owner.search.traceStore() != nullptr ? storage::TraceReferences::kept : storage::TraceReferences::none);
            shared.gate = std::make_unique<LevelGate>(n);
        }
    }
    RunFigures figures(shared, owner.job);
    for (auto& worker : workers) {
        SearchWorker* w = worker.get();
        w->post([w, &shared, n] {
            // Rung on the way out, even when search throws.
            struct Finish {
                RunState& run;
                ~Finish()
                {
                    run.finished.fetch_add(1);
                    storage::wakeAllOnWord(run.finished);
                }
            } finish{shared};
            w->search(shared, n);
        });
    }
    // Progress and stop from this thread only. It sleeps until the workers
    // finish or a while has passed: woken every 2 ms, it took a tenth of a
    // second each second from the workers' cores on a virtual machine.
    constexpr int pollMs = 20;
    uint64_t reported = 0;
    std::exception_ptr reportFailure;
    for (;;) {
        const uint32_t seen = shared.finished.load();
        if (seen == n) break;
        storage::sleepOnWordFor(shared.finished, seen, pollMs);
        if (reportFailure) continue;
        try {
            const uint64_t now = shared.expanded.load(std::memory_order_relaxed);
            for (uint64_t k = std::min<uint64_t>(now - reported, 4096 * pollMs / 2); k > 0; --k)
                owner.job.progress();
            reported = now;
            if (owner.stopRequest) shared.halt();
        } catch (...) {
            reportFailure = std::current_exception();
            shared.halt();
        }
    }
    for (auto& worker : workers) worker->wait();
    // A worker that stopped a clock searched over-approximated zones; the
    // verdict reads that from the owner's system, which a search on its own
    // thread would have marked (also before a failure or a stop).
    for (auto& worker : workers)
        if (worker->setup && worker->setup->system() && worker->setup->system()->stopwatchesUsed)
            owner.search.system()->stopwatchesUsed = true;
    if (reportFailure) std::rethrow_exception(reportFailure);
    if (shared.error) {
        try {
            std::rethrow_exception(shared.error);
        } catch (const CannotEvaluateExpression& e) {
            // Its code names the failing state's record in the worker's store.
            if (e.getCode() == -1 || owner.search.traceStore() == nullptr) throw;
            throw CannotEvaluateExpression(e.what(), e.getPosition(), e.getContext(),
                                           rebuild(owner, shared.errorWorker, e.getCode()));
        }
    }

    if (shared.abandoned && shared.winner.load() < 0 && !owner.stopRequest) return std::nullopt;
    Outcome outcome;
    if (shared.table) {
        int64_t stored = 0;
        for (auto& worker : workers) stored += worker->sharedStored();
        outcome.stored = static_cast<uint64_t>(stored);
    } else {
        for (auto& worker : workers) outcome.stored += worker->filter->storedStates();
    }
    outcome.stopped = owner.stopRequest;
    const int32_t winner = shared.winner.load();
    if (winner < 0) return outcome;
    outcome.found = true;
    if (owner.search.traceStore() != nullptr) outcome.trace = trace_t{rebuild(owner, winner, shared.winnerIndex), -1};
    return outcome;
}

int32_t ParallelSearch::rebuild(const SearchOwner& owner, int32_t worker, int32_t index)
{
    // The steps from the initial state, worker by worker back through the links.
    std::vector<Transition> steps;
    for (;;) {
        SearchWorker& at = *workers[static_cast<size_t>(worker)];
        at.mapEdges(*owner.search.system());
        MemoryTraceStore* records = at.setup->traceStore();
        if (records == nullptr) throw Bug("A search worker without a trace store");
        while (index >= 0 && records->records[static_cast<size_t>(index)].predecessor != -1) {
            steps.push_back(at.translate(records->records[static_cast<size_t>(index)].transition));
            index = records->records[static_cast<size_t>(index)].predecessor;
        }
        auto link = at.links.find(index);
        if (index < 0 || link == at.links.end()) break;
        worker = link->second.first;
        index = link->second.second;
    }
    MemoryTraceStore* store = owner.search.traceStore();
    auto last = static_cast<int32_t>(store->push(pipeline::emptyTransition(), -1));
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        last = static_cast<int32_t>(store->push(*step, last));
    return last;
}
