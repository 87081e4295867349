/*
 * Writes the tail of a model document: for two processes P0 = T0(); P1 = T1(); system P0, P1; then
 * the closing tags.
 */
#include "generated_system.h"

namespace velmor::test {

void closeSystem(std::ostream& out, int processes)
{
    out << "<system>";
    for (int p = 0; p < processes; ++p) out << "P" << p << " = T" << p << "();\n";
    out << "system ";
    for (int p = 0; p < processes; ++p) out << (p ? ", " : "") << "P" << p;
    out << ";</system></nta>\n";
}

}  // namespace velmor::test
