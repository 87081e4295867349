#pragma once
// Every location of a System by global number: static locations first, then
// the locations of dynamic process instances. A Location never moves once
// created: growing the table keeps every address (states, edges and
// processes point at locations).

#include "model/document/position.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Location;

class LocationTable {
public:
    LocationTable();
    ~LocationTable();
    LocationTable(const LocationTable&) = delete;
    LocationTable& operator=(const LocationTable&) = delete;

    /// Reserves room for n static locations. Throws LogicError
    /// "Cannot handle systems with more than 16777216 locations" when n > 2^24.
    void reserve(uint64_t n);
    /// A new location with the next global number of its kind (static or dynamic).
    Location* addLocation(int32_t processIndex, int32_t localIndex, std::string name, ZOLT::position_t position,
                          bool committed, bool urgent, bool dynamic);
    /// Number of static locations.
    uint64_t size() const { return staticLocations.size(); }
    uint64_t dynamicSize() const { return dynamicLocations.size(); }
    /// Static location `number`, else dynamic location number - size(). Pre: valid number.
    Location* get(uint32_t number) const;

    static constexpr uint64_t maxLocations = 16777216;

private:
    std::vector<std::unique_ptr<Location>> staticLocations;  // one allocation each: never moves
    std::vector<std::unique_ptr<Location>> dynamicLocations;
    uint64_t dynamicCapacity = 0;
};
