#pragma once
// Small models of our own for the statistical benchmarks: each keeps firing
// transitions for as long as a run lasts.

#include <string>

namespace smc_bench {

inline std::string nta(const std::string& declaration, const std::string& templates, const std::string& system)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declaration + "</declaration>" +
           templates + "<system>" + system + "</system></nta>";
}

inline std::string location(const char* id, const char* name, const char* label = "", const char* kind = "invariant")
{
    std::string text = std::string("<location id=\"") + id + "\"><name>" + name + "</name>";
    if (*label != '\0') text += std::string("<label kind=\"") + kind + "\">" + label + "</label>";
    return text + "</location>";
}

inline std::string edge(const char* from, const char* to, const char* guard = "", const char* sync = "",
                        const char* update = "")
{
    std::string text = std::string("<transition><source ref=\"") + from + "\"/><target ref=\"" + to + "\"/>";
    if (*guard != '\0') text += std::string("<label kind=\"guard\">") + guard + "</label>";
    if (*sync != '\0') text += std::string("<label kind=\"synchronisation\">") + sync + "</label>";
    if (*update != '\0') text += std::string("<label kind=\"assignment\">") + update + "</label>";
    return text + "</transition>";
}

/// Two processes alternating between two locations at exponential rates.
inline std::string ratesOnly()
{
    return nta("int n;",
               "<template><name>P</name><parameter>const int r</parameter>" + location("a", "A", "r", "exponentialrate") +
                   location("b", "B", "2*r", "exponentialrate") + "<init ref=\"a\"/>" +
                   edge("a", "b", "", "", "n = (n + 1) % 100") + edge("b", "a") + "</template>",
               "P1 = P(1); P2 = P(2); system P1, P2;");
}

/// Two processes cycling under invariants and guards on their own clocks.
inline std::string guardsAndInvariants()
{
    return nta("int n;",
               "<template><name>P</name><declaration>clock x;</declaration>" + location("a", "A", "x &lt;= 3") +
                   location("b", "B", "x &lt;= 2") + "<init ref=\"a\"/>" +
                   edge("a", "b", "x &gt;= 1", "", "x = 0, n = (n + 1) % 100") + edge("b", "a", "x &gt;= 1", "", "x = 0") +
                   "</template>",
               "P1 = P(); P2 = P(); system P1, P2;");
}

/// A sender broadcasting to two receivers once per cycle.
inline std::string broadcast()
{
    return nta("broadcast chan b; int n;",
               "<template><name>S</name><declaration>clock x;</declaration>" + location("a", "A", "x &lt;= 2") +
                   "<init ref=\"a\"/>" + edge("a", "a", "x &gt;= 1", "b!", "x = 0") + "</template>" +
                   "<template><name>R</name>" + location("a", "A") + location("c", "C") + "<init ref=\"a\"/>" +
                   edge("a", "c", "", "b?", "n = (n + 1) % 100") + edge("c", "a", "", "b?") + "</template>",
               "R1 = R(); R2 = R(); system S, R1, R2;");
}

/// A clock whose rate depends on the location, integrated in closed form.
inline std::string hybridRates()
{
    return nta("clock x; clock y; int n;",
               "<template><name>H</name>" + location("a", "A", "x &lt;= 2 &amp;&amp; y' == 3") +
                   location("b", "B", "x &lt;= 1 &amp;&amp; y' == 0.5") + "<init ref=\"a\"/>" +
                   edge("a", "b", "x &gt;= 1", "", "x = 0, n = (n + 1) % 100") + edge("b", "a", "y &gt;= 1", "", "x = 0, y = 0") +
                   "</template>",
               "system H;");
}

/// One process looping on an urgent send as soon as `x >= b + 1` opens (at
/// x = 2): `b` a double, or an integer in the twin. The double bound changes
/// only on transitions, so both loops cost alike.
inline std::string guardLoop(bool doubleBound)
{
    return nta(std::string(doubleBound ? "double b = 1.0;" : "int b = 1;") + " urgent broadcast chan u; int n;",
               "<template><name>P</name><declaration>clock x;</declaration>" + location("a", "A") +
                   "<init ref=\"a\"/>" +
                   edge("a", "a", doubleBound ? "x &gt;= b + 1.0" : "x &gt;= b + 1", "u!", "x = 0, n = (n + 1) % 100") +
                   "</template>",
               "system P;");
}

/// One transition on an urgent send when `x >= b + 1.0` opens, at time
/// sqrt(2): on no integration grid.
inline std::string guardOpening()
{
    return nta("double b = 0.41421356237309515; urgent broadcast chan u;",
               "<template><name>P</name><declaration>clock x;</declaration>" + location("a", "A") +
                   location("d", "D") + "<init ref=\"a\"/>" + edge("a", "d", "x &gt;= b + 1.0", "u!") + "</template>",
               "system P;");
}

}  // namespace smc_bench
