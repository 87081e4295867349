#pragma once
// Files the tests write: in gtest's temporary directory, under a name of this
// process's own, so that test runs from several build trees at once (a
// sanitizer build beside the plain one) never share or remove each other's.

#include <string>
#include <string_view>

namespace velmor::test {

/// `name` in the temporary directory, prefixed with "velmor_" and this process's id.
std::string scratch_path(std::string_view name);

}  // namespace velmor::test
