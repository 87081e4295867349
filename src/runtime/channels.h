#pragma once
// The channel table of a System (a base of System). Channel ids count from 1
// in declaration order; a synchronisation is +id for a send, -id for a
// receive and 0 for none.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct ChannelRecord {
    int32_t id;
    bool urgent;
    bool broadcast;
    std::string name;
};

class ChannelLibrary {
public:
    /// Appends a record and returns its id (number of records before + 1).
    int32_t addChannel(bool urgent, bool broadcast, std::string name);
    void clear();
    /// "Number of channels: N\n", then "  name (urgent, position)\n" per record.
    void print(std::ostream& out) const;

    size_t channelCount() const { return channels.size(); }
    /// The record of channel id (1-based). Pre: 1 <= id <= channelCount().
    const ChannelRecord& channel(int32_t id) const { return channels[id - 1]; }

    std::vector<ChannelRecord> channels;
    uint64_t urgentChannelCount = 0;
};
