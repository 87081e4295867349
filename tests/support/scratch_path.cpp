/*
 * The process id in the name keeps test processes running at once apart.
 */
#include "scratch_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmor::test {

std::string scratch_path(std::string_view name)
{
    return testing::TempDir() + "velmor_" + std::to_string(::getpid()) + "_" + std::string(name);
}

}  // namespace velmor::test
