#include "zones/dbm_body.h"

#include "zones/dbm_table.h"
#include "zones/exceptions.h"
#include "zones/mingraph.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace dbm {

size_t idbm_t::blockSize(cindex_t dim)
{
    const size_t entries = size_t{dim} * dim;
    return sizeof(idbm_t) + entries * sizeof(raw_bound_t) + dbm_min_graph_words(dim) * sizeof(uint32_t);
}

const uint32_t* idbm_t::getMinGraph(size_t& count)
{
    if (minGraphCount < 0) {
        minGraphCount = static_cast<int64_t>(dbm_analyze_min_graph(matrix(), getDimension(), minGraphBits()));
    }
    count = static_cast<size_t>(minGraphCount);
    return minGraphBits();
}

void idbm_t::copyMinGraph(const idbm_t* from, idbm_t* to)
{
    to->minGraphCount = from->minGraphCount;
    const cindex_t dim = from->getDimension();
    std::memcpy(to->minGraphBits(), const_cast<idbm_t*>(from)->minGraphBits(),
                dbm_min_graph_words(dim) * sizeof(uint32_t));
}

void idbm_t::destroy(idbm_t* body) noexcept
{
    if (body->isHashed()) DBMTable::instance().unlink(body);
    DBMAllocator::instance().deallocate(body);
}

/// Start-up of the process-wide table and allocator, in this order, on first
/// use of either. Neither is ever destroyed: handles in static objects may
/// release bodies at any point of the process's exit.
class ZoneLibrary {
public:
    static ZoneLibrary& get()
    {
        if (local != nullptr) return *local;
        static ZoneLibrary library;
        return library;
    }
    DBMTable* const table;
    DBMAllocator* const allocator;

    /// The calling thread's own library while a ThreadZonePools lives on it.
    static thread_local ZoneLibrary* local;

    ZoneLibrary() : table(new DBMTable()), allocator(new DBMAllocator(*table)) {}
};

thread_local ZoneLibrary* ZoneLibrary::local = nullptr;

DBMAllocator& DBMAllocator::instance() { return *ZoneLibrary::get().allocator; }

DBMTable& DBMTable::instance() { return *ZoneLibrary::get().table; }

namespace {
/// Libraries of threads that have ended, for the next threads to take: a
/// table and allocator cannot be destroyed (bodies may still name them), so
/// reusing them keeps a long session's worker threads from adding new ones.
struct RetiredLibraries {
    std::mutex lock;
    std::vector<ZoneLibrary*> kept;
};
RetiredLibraries& retiredLibraries()
{
    static RetiredLibraries* retired = new RetiredLibraries();  // outlives every thread
    return *retired;
}
}  // namespace

ThreadZonePools::ThreadZonePools()
{
    if (ZoneLibrary::local != nullptr) throw RuntimeException("Zone pools installed twice on one thread");
    {
        RetiredLibraries& retired = retiredLibraries();
        std::lock_guard<std::mutex> guard(retired.lock);
        if (!retired.kept.empty()) {
            ZoneLibrary::local = retired.kept.back();
            retired.kept.pop_back();
        }
    }
    if (ZoneLibrary::local == nullptr) ZoneLibrary::local = new ZoneLibrary();
    installThreadFederationPools();
}

ThreadZonePools::~ThreadZonePools()
{
    removeThreadFederationPools();
    // The free lists are the memory worth giving back now.
    ZoneLibrary::local->allocator->releaseAll();
    RetiredLibraries& retired = retiredLibraries();
    {
        std::lock_guard<std::mutex> guard(retired.lock);
        retired.kept.push_back(ZoneLibrary::local);
    }
    ZoneLibrary::local = nullptr;
}

DBMAllocator::DBMAllocator(DBMTable& table) : freeLists(16, nullptr), one(nullptr)
{
    idbm_t* body = allocate(1);
    body->info = 1;
    body->refCount = 1;
    body->minGraphCount = -1;
    body->matrix()[0] = dbm_LE_ZERO;
    one = table.intern(body);
}

idbm_t* DBMAllocator::allocate(cindex_t dim)
{
    if (dim > idbm_t::maxDimension) throw RuntimeException("DBM dimension %u exceeds %u", dim, idbm_t::maxDimension);
    // The list of the dimension exists from the first allocation on, so that
    // releasing a body (from destructors) never has to allocate.
    if (dim >= freeLists.size()) freeLists.resize(size_t{dim} + 1, nullptr);
    idbm_t*& head = freeLists[dim];
    if (head != nullptr) {
        idbm_t* body = head;
        head = body->next;
        return body;
    }
    return static_cast<idbm_t*>(::operator new(idbm_t::blockSize(dim)));
}

void DBMAllocator::deallocate(idbm_t* body) noexcept
{
    const cindex_t dim = body->getDimension();
    if (dim >= freeLists.size()) {  // only after releaseAll
        try {
            freeLists.resize(size_t{dim} + 1, nullptr);
        } catch (const std::bad_alloc&) {
            ::operator delete(body);
            return;
        }
    }
    idbm_t*& head = freeLists[dim];
    body->next = head;
    head = body;
}

void DBMAllocator::releaseAll() noexcept
{
    for (idbm_t* head : freeLists) {
        while (head != nullptr) {
            idbm_t* following = head->next;
            ::operator delete(head);
            head = following;
        }
    }
    freeLists.clear();
    freeLists.shrink_to_fit();
}

}  // namespace dbm
