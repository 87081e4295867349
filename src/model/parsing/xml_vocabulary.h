#pragma once
// Internal to model parsing: the element vocabulary of XML models, the path
// segment each element contributes to an element's path, and the grammar part
// a label's kind selects. Shared by the XML reader's source files.

#include <optional>
#include <string_view>

#include "model/parsing/model_part.h"

namespace ZOLT {

/// Tags of the element names the XML reader knows. Every other name reads as
/// TAG_FOREIGN; TAG_UNNAMED has no element name.
enum tag_t : int {
    TAG_NTA = 0,
    TAG_PROJECT = 1,
    TAG_IMPORTS = 2,
    TAG_DECLARATION = 3,
    TAG_TEMPLATE = 4,
    TAG_INSTANTIATION = 5,
    TAG_SYSTEM = 6,
    TAG_NAME = 7,
    TAG_PARAMETER = 8,
    TAG_LOCATION = 9,
    TAG_INIT = 10,
    TAG_TRANSITION = 11,
    TAG_URGENT = 12,
    TAG_COMMITTED = 13,
    TAG_BRANCHPOINT = 14,
    TAG_SOURCE = 15,
    TAG_TARGET = 16,
    TAG_LABEL = 17,
    TAG_NAIL = 18,
    TAG_LSC = 19,
    TAG_TYPE = 20,
    TAG_MODE = 21,
    TAG_YLOCCOORD = 22,
    TAG_LSCLOCATION = 23,
    TAG_PRECHART = 24,
    TAG_INSTANCE = 25,
    TAG_TEMPERATURE = 26,
    TAG_MESSAGE = 27,
    TAG_CONDITION = 28,
    TAG_UPDATE = 29,
    TAG_ANCHOR = 30,
    TAG_QUERIES = 31,
    TAG_QUERY = 32,
    TAG_FORMULA = 33,
    TAG_COMMENT = 34,
    TAG_OPTION = 35,
    TAG_RESOURCE = 36,
    TAG_EXPECT = 37,
    TAG_RESULT = 38,
    TAG_DETAILS = 39,
    TAG_SAMPLES = 40,
    TAG_PLOT = 41,
    TAG_UNNAMED = 42,
    TAG_SERIES = 43,
    TAG_FOREIGN = 45
};

/// The tag of an element's local name (exact, case-sensitive); TAG_FOREIGN
/// for a name outside the vocabulary.
tag_t tag_of(std::string_view localName);

/// The path segment of a tag ("/nta", "/template[" ...); a segment ending in
/// "[" takes the element's place among its same-named siblings. Empty for
/// tags above TAG_SAMPLES, which have no segment.
std::string_view path_segment(tag_t tag);

/// The grammar part of a label kind outside locations ("guard" ...), or none
/// for a kind the reader ignores.
std::optional<model_part_t> label_part(std::string_view kind);

}  // namespace ZOLT
