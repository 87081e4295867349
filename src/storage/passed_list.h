#pragma once
// Passed lists: filters of the successor pipeline that remember explored
// states and take from each successor the zones a remembered state covers; a
// successor with nothing left is dropped (its state recycled, put answers
// false), any other is passed on (put answers true, whatever the next sink
// answers). add remembers an explored state (the caller keeps the state);
// clear forgets everything.
//
//   CSSPassedList       exact inclusion against entries of its own colour in
//                       the shared CSS ("verifier:COLOR_STATE_SET")
//   CHPassedList        one entry per discrete part: the convex hull of every
//                       zone added for it; successors are widened to it
//   BitStatePassedList  one bit per hash of (discrete part, zone) in a table
//                       of 2^n bits ("verifier:PASSEDSIZE", n from 5 to 32,
//                       default 27; any other value is refused with Bug);
//                       collisions lose states (an under-approximation)
//
// A CSS list needs its set before put and add; the bit-state list needs start
// (which makes the table) before put and add. Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "storage/bit_state_hash.h"
#include "storage/css.h"

namespace storage {

class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
public:
    virtual void clear() = 0;
    virtual void add(SymbolicState* state) = 0;
};

class CSSPassedList : public PassedList {
public:
    ~CSSPassedList() override;
    void setProperty(const pipeline::Property& property) override;
    bool put(Successor* successor) override;
    void clear() override;
    void add(SymbolicState* state) override;

    uint32_t getColor() const { return color; }

protected:
    void requireSet() const;
    /// Stores the zone as an entry of the list's colour (not queued).
    void store(const CSS::Key& key, const dbm::dbm_t& zone);

    std::shared_ptr<CSS> css;
    ColorSet colors;
    uint32_t color = 0;
};

class CHPassedList : public CSSPassedList {
public:
    bool put(Successor* successor) override;
    void add(SymbolicState* state) override;
};

class BitStatePassedList : public PassedList {
public:
    static constexpr uint32_t defaultBits = 27;

    void setProperty(const pipeline::Property& property) override;
    void start() override;
    bool put(Successor* successor) override;
    void clear() override;
    void add(SymbolicState* state) override;

    uint32_t getBits() const { return bits; }
    bool hasTable() const { return !table.empty(); }
    /// The table index of a zone of the state (the top `bits` bits of its hash).
    uint32_t indexOf(const SymbolicState& state, const dbm::dbm_t& zone) const;

private:
    uint32_t discreteHash(const SymbolicState& state) const;
    uint32_t zoneIndex(uint32_t discrete, const dbm::dbm_t& zone) const;
    void requireTable() const;

    uint32_t bits = defaultBits;
    std::vector<uint32_t> table;
    mutable BitStateHasher hasher;
};

/// Refuses a hash-table size exponent outside 5..32 with Bug; returns it.
uint32_t checkedTableBits(int64_t bits);

PassedList* makeCSSPassedList();
PassedList* makeCHPassedList();
PassedList* makeBitStatePassedList();

}  // namespace storage
