/*
 * Keeps static and dynamic locations in two vectors that share one number range, the dynamic
 * numbers starting where the static ones end. All static locations therefore have to be added
 * before the first dynamic one, or numbers already given out no longer match get.
 */
#include "runtime/location_table.h"

#include "runtime/location.h"
#include "zones/logic_error.h"

#include "runtime/errors.h"

LocationTable::LocationTable() = default;
LocationTable::~LocationTable() = default;

void LocationTable::reserve(uint64_t n)
{
    if (n > maxLocations)
        throw LogicError(messages::tooManyLocations);
    staticLocations.reserve(n);
    // For n = 100 this makes room for 1000 dynamic entries; going beyond that only regrows the
    // vector of pointers.
    dynamicCapacity = 10 * n;
    if (dynamicLocations.capacity() < dynamicCapacity)
        dynamicLocations.reserve(dynamicCapacity);
}

Location* LocationTable::addLocation(int32_t processIndex, int32_t localIndex, std::string name,
                                     ZOLT::position_t position, bool committed, bool urgent, bool dynamic)
{
    if (dynamic) {
        // With 3 static and 2 dynamic locations the new id is 5, which get maps back to dynamic
        // index 5 - 3 = 2.
        const auto id = static_cast<uint32_t>(staticLocations.size() + dynamicLocations.size());
        dynamicLocations.push_back(
            std::make_unique<Location>(id, localIndex, processIndex, std::move(name), position, committed, urgent));
        return dynamicLocations.back().get();
    }
    const auto id = static_cast<uint32_t>(staticLocations.size());
    staticLocations.push_back(
        std::make_unique<Location>(id, localIndex, processIndex, std::move(name), position, committed, urgent));
    return staticLocations.back().get();
}

Location* LocationTable::get(uint32_t number) const
{
    if (number < staticLocations.size())
        return staticLocations[number].get();
    return dynamicLocations[number - staticLocations.size()].get();
}
