#pragma once
// Storage of the zones of stored symbolic states, once per distinct zone.
//
// A stored zone is encoded (zones/mingraph.h) into one block of the caller's
// base::DataAllocator, behind a small node header, and named by a handle: the
// address of its encoded words. The null handle is the one zone of dimension 1
// (only the reference clock, [<= 0]) and is never put in the table. Storing a
// zone equal to a stored one returns the stored handle with one more reference
// (hash-consing); every store is balanced by one release. A reference count
// that reaches 0xFFFF saturates: that zone then stays for the storage's life.
//
// Relation codes (uint32): 0 different, 1 superset (the first operand includes
// the second), 2 subset, 3 equal.
//
// The caller computes the hash of a zone and gives equal zones equal hashes.
// Zones passed in must be closed and non-empty (have a matrix) unless their
// dimension is 1, and have the stored zone's dimension where one is compared.
// A handle whose words are not a valid encoding raises the zone library's
// InternalError (zones/exceptions.h); a zone of another dimension than the
// stored one, or a release of a zone that is not stored, raises Bug.
//
// Kinds of makeZoneStorage: ZoneStorageKind below; a value outside the list
// stores as copy16.
//
// Single-threaded (but see makeSharedZoneTable). Blocks of stored zones live in the shared allocator; the
// storage gives a block back when the zone's last reference goes.

#include <cstdint>
#include <memory>

#include "storage/zone_summary.h"
#include "zones/data_allocator.h"
#include "zones/dbm.h"

namespace storage {

/// How stored zones are encoded.
enum class ZoneStorageKind : uint32_t {
    copy = 0,            ///< "DBM copy without diagonal": copy form, 32-bit values
    copy16 = 1,          ///< "DBM copy on int16 without diagonal": 16-bit values when they fit
    minimalGraph = 2,    ///< "DBM minimal graph reduction": minimal constraints, 32-bit
    minimalGraph16 = 3,  ///< "DBM minimal graph reduction on int16": 16-bit when they fit
};

/// The kind the searches store their zones in: minimal constraints when
/// `reduce`, copies otherwise, 16-bit values when they fit.
constexpr ZoneStorageKind searchZoneStorage(bool reduce)
{
    return reduce ? ZoneStorageKind::minimalGraph16 : ZoneStorageKind::copy16;
}

/// A stored zone: its encoded words (read only); null for the dimension-1 zone.
using ZoneHandle = const uint32_t*;

class ZoneStorage : public std::enable_shared_from_this<ZoneStorage> {
public:
    virtual ~ZoneStorage() = default;

    /// zone := a private, writable copy of the stored zone; returns its dimension.
    virtual uint32_t load(dbm::dbm_t& zone, ZoneHandle handle) = 0;
    /// The handle of the stored zone equal to `zone`, with one more reference,
    /// or a new entry with one reference. Dimension 1 gives the null handle.
    virtual ZoneHandle store(const dbm::dbm_t& zone, uint32_t hash) = 0;
    /// As store, for a caller that already has the zone's summary (ZoneSummary::of
    /// of its matrix): a new entry takes it instead of summarising the zone again.
    virtual ZoneHandle store(const dbm::dbm_t& zone, uint32_t hash, const ZoneSummary&) { return store(zone, hash); }
    /// Drops one reference; the null handle does nothing.
    virtual void release(ZoneHandle handle) = 0;
    /// Relation of the (non-empty) zone to the stored zone; equal for the null handle.
    virtual dbm::relation_t relation(const dbm::dbm_t& zone, ZoneHandle handle) = 0;
    /// As relation(zone, handle), for a zone about to be stored: a storage
    /// of minimal graphs may take the zone's own graph now (the zone keeps it
    /// for its store) to spare unpacking the stored zone.
    virtual dbm::relation_t relationBeforeStore(const dbm::dbm_t& zone, ZoneHandle handle)
    {
        return relation(zone, handle);
    }
    /// Relation of the first stored zone to the second.
    virtual dbm::relation_t relation(ZoneHandle first, ZoneHandle second) = 0;
    /// Relation of a closed, non-empty raw matrix of dimension `dim` to the
    /// stored zone; equal for the null handle when dim is 1. Bug when the
    /// dimensions differ.
    virtual dbm::relation_t relation(const dbm::raw_bound_t* matrix, uint32_t dim, ZoneHandle handle) = 0;
    /// The (non-empty) zone lies within the stored zone. Unlike relation it
    /// never needs the stored zone unpacked.
    virtual bool includes(ZoneHandle handle, const dbm::dbm_t& zone)
    {
        return (relation(zone, handle) & dbm::dbm_SUBSET) != 0;
    }
    /// Cheap necessary conditions (storage/zone_summary.h), for skipping the
    /// tests above: false proves that the summarised zone does not lie within
    /// the stored zone (mayInclude), or that the stored zone does not lie
    /// within the summarised zone (mayLieIn). The null handle answers true.
    virtual bool mayInclude(ZoneHandle, const ZoneSummary&) const { return true; }
    virtual bool mayLieIn(ZoneHandle, const ZoneSummary&) const { return true; }
    /// The summary of the stored zone (of the dimension-1 zone for the null handle).
    virtual ZoneSummary summary(ZoneHandle handle) const = 0;
    /// zone := the convex union of zone and the stored zone (an empty zone
    /// becomes the stored zone); the null handle does nothing.
    virtual void convexUnion(dbm::dbm_t& zone, ZoneHandle handle) = 0;
    /// Dimension of the stored zone; 1 for the null handle.
    virtual uint32_t dimension(ZoneHandle handle) = 0;

    /// Memory hints for a coming store of a zone with this hash: its bucket,
    /// then (once the bucket is at hand) the bucket's first zone. They change nothing.
    virtual void prefetchBucket(uint32_t) const {}
    virtual void prefetchChain(uint32_t) const {}

    /// Distinct zones held.
    virtual uint64_t size() const = 0;
    /// Bytes held for stored zones (blocks as allocated) and for the table.
    virtual uint64_t bytesUsed() const = 0;

    /// A stored zone named in 32 bits, for holders of many handles: the
    /// allocator link of its block; 0 for the null handle.
    uint32_t linkOf(ZoneHandle handle) const { return handle == nullptr ? 0 : blocks->linkOf(handle - handleOffset); }
    /// The handle of a link.
    ZoneHandle handleAt(uint32_t link) const { return link == 0 ? nullptr : blocks->at(link) + handleOffset; }

protected:
    ZoneStorage(const base::DataAllocator* blocks, uint32_t handleOffset) : blocks(blocks), handleOffset(handleOffset)
    {
    }

private:
    const base::DataAllocator* blocks;
    uint32_t handleOffset;  // words from a block's start to its handle
};

/// A storage of the kind (see above); growthShift: the table doubles when the
/// count exceeds (buckets - 1) >> growthShift.
std::shared_ptr<ZoneStorage> makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift,
                                             ZoneStorageKind kind);
/// One table of zones for the storages of several search threads, each
/// thread with a storage of its own over it: a zone is stored once whichever
/// thread meets it. Zones stay stored until the table goes.
class SharedZoneTable;
std::shared_ptr<SharedZoneTable> makeSharedZoneTable(ZoneStorageKind kind);
/// A storage over the shared table, of the table's kind, for one thread.
std::shared_ptr<ZoneStorage> makeZoneStorage(const std::shared_ptr<SharedZoneTable>& table);
/// The kind's name (a static string).
const char* zoneStorageName(ZoneStorageKind kind);

}  // namespace storage
