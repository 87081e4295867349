#pragma once
// The end of a generated model document: templates T0.. instantiated as
// processes P0.., the system made of them in that order.

#include <ostream>

namespace velmor::test {

/// Instantiates templates T0.. as processes P0.. and closes the document.
void closeSystem(std::ostream& out, int processes);

}  // namespace velmor::test
