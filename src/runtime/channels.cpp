/*
 * Keeps the channel table by appending records whose id is their position plus one, and counts the
 * urgent ones on the way in.
 */
#include "runtime/channels.h"

#include <ostream>

int32_t ChannelLibrary::addChannel(bool urgent, bool broadcast, std::string name)
{
    const int32_t id = static_cast<int32_t>(channels.size()) + 1;
    channels.push_back(ChannelRecord{id, urgent, broadcast, std::move(name)});
    if (urgent)
        ++urgentChannelCount;
    return id;
}

void ChannelLibrary::clear()
{
    channels.clear();
    // addChannel only ever raises this count, so it must be reset together with the records.
    urgentChannelCount = 0;
}

void ChannelLibrary::print(std::ostream& out) const
{
    out << "Number of channels: " << channels.size() << "\n";
    for (size_t i = 0; i < channels.size(); ++i)
        out << "  " << channels[i].name << " (" << (channels[i].urgent ? "true" : "false") << ", " << i << ")\n";
}
