/*
 * Maps the names of XML elements and label kinds to the tags and grammar parts the reader works
 * with, and tags back to path segments. The lookup maps are filled on first use and not changed
 * afterwards, so the functions can be called in any order. An unknown name is an ordinary result,
 * not an error: a foreign tag, an empty segment or no part.
 */
#include "model/parsing/xml_vocabulary.h"

#include <array>
#include <map>
#include <unordered_map>

namespace ZOLT {

namespace {

// A row ties a name to its tag by value, so the rows need not follow the numbering of tag_t; the
// segments table, by contrast, goes by position.
struct TagName
{
    std::string_view name;
    tag_t tag;
};

// The size is spelled out: a surplus row does not compile, but a missing one would leave an empty
// name with tag 0, TAG_NTA. Change the count together with the rows.
constexpr std::array<TagName, 43> tag_names{{
    {"nta", TAG_NTA},
    {"project", TAG_PROJECT},
    {"imports", TAG_IMPORTS},
    {"declaration", TAG_DECLARATION},
    {"template", TAG_TEMPLATE},
    {"instantiation", TAG_INSTANTIATION},
    {"system", TAG_SYSTEM},
    {"name", TAG_NAME},
    {"parameter", TAG_PARAMETER},
    {"location", TAG_LOCATION},
    {"init", TAG_INIT},
    {"transition", TAG_TRANSITION},
    {"urgent", TAG_URGENT},
    {"committed", TAG_COMMITTED},
    {"branchpoint", TAG_BRANCHPOINT},
    {"source", TAG_SOURCE},
    {"target", TAG_TARGET},
    {"label", TAG_LABEL},
    {"nail", TAG_NAIL},
    {"lsc", TAG_LSC},
    {"type", TAG_TYPE},
    {"mode", TAG_MODE},
    {"yloccoord", TAG_YLOCCOORD},
    {"lsclocation", TAG_LSCLOCATION},
    {"prechart", TAG_PRECHART},
    {"instance", TAG_INSTANCE},
    {"temperature", TAG_TEMPERATURE},
    {"message", TAG_MESSAGE},
    {"condition", TAG_CONDITION},
    {"update", TAG_UPDATE},
    {"anchor", TAG_ANCHOR},
    {"queries", TAG_QUERIES},
    {"query", TAG_QUERY},
    {"formula", TAG_FORMULA},
    {"comment", TAG_COMMENT},
    {"option", TAG_OPTION},
    {"resource", TAG_RESOURCE},
    {"expect", TAG_EXPECT},
    {"result", TAG_RESULT},
    {"details", TAG_DETAILS},
    {"samples", TAG_SAMPLES},
    {"plot", TAG_PLOT},
    {"series", TAG_SERIES},
}};

// Indexed by tag, up to TAG_SAMPLES. "lsc" and "yloccoord" are written as the
// editor has always named them in paths.
constexpr std::array<std::string_view, TAG_SAMPLES + 1> segments{
    "/nta",         "/project",     "/imports",      "/declaration", "/template[",
    "/instantiation", "/system",    "/name",         "/parameter",   "/location[",
    "/init",        "/transition[", "/urgent",       "/committed",   "/branchpoint[",
    "/source",      "/target",      "/label[",       "/nail[",       "/lscTemplate[",
    "/type",        "/mode",        "/ylocoord[",    "/lsclocation", "/prechart",
    "/instance[",   "/temperature[", "/message[",    "/condition[",  "/update[",
    "/anchor[",     "/queries",     "/query[",       "/formula",     "/comment",
    "/option",      "/resource",    "/expect",       "/result",      "/details",
    "/samples"};

const std::unordered_map<std::string_view, tag_t>& tag_table()
{
    // Built once, on the first call. The keys are views, not copies, which holds because they
    // point at string literals.
    static const std::unordered_map<std::string_view, tag_t> table = [] {
        std::unordered_map<std::string_view, tag_t> names;
        names.reserve(tag_names.size());
        for (const TagName& entry : tag_names)
            names.emplace(entry.name, entry.tag);
        return names;
    }();
    return table;
}

}  // namespace

tag_t tag_of(std::string_view localName)
{
    const auto& table = tag_table();
    auto found = table.find(localName);
    return found == table.end() ? TAG_FOREIGN : found->second;
}

std::string_view path_segment(tag_t tag)
{
    // TAG_SAMPLES (40) is the last index, so TAG_PLOT (41) and TAG_FOREIGN (45) give an empty
    // segment instead of reading past the array.
    if (tag < 0 || tag > TAG_SAMPLES)
        return {};
    return segments[static_cast<size_t>(tag)];
}

std::optional<model_part_t> label_part(std::string_view kind)
{
    // "exponentialrate" has no entry: readLocationLabel matches that kind itself, and here it
    // yields none.
    static const std::map<std::string_view, model_part_t> kinds{
        {"invariant", PART_INVARIANT},   {"select", PART_SELECT},
        {"guard", PART_GUARD},           {"synchronisation", PART_SYNC},
        {"assignment", PART_ASSIGN},     {"probability", PART_PROBABILITY},
        {"message", PART_MESSAGE},       {"update", PART_UPDATE},
        {"condition", PART_CONDITION}};
    auto found = kinds.find(kind);
    if (found == kinds.end())
        return std::nullopt;
    return found->second;
}

}  // namespace ZOLT
