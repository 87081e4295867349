/*
 * Turns the point lists of simulation series into text, either as a gnuplot script with the CSV
 * files it plots or as a plain dump into a given stream. Script and data are produced in one pass:
 * a run's CSV file is filled and closed, then the plot clause naming it is appended to the still
 * open script. The series are only read, and nothing is kept between calls.
 */
#include "statistical/simulation_export.h"

#include "statistical/plot_colours.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ostream>
#include <system_error>

void writeGnuplotScript(const std::vector<SimulationSeries>& series, const std::string& base)
{
    if (series.empty()) return;
    const std::string scriptName = base + ".plot";
    std::ofstream script(scriptName);
    if (!script) throw std::system_error(errno, std::system_category(), "Failed to write to " + scriptName);
    script << "set terminal epscairo\nset output '" << base << ".eps'\nset title 'Simulations ("
           << series.front().runs.size()
           << ")'\nset key outside center right enhanced Left reverse samplen 1\n"
              "set grid xtics ytics lc rgb '#808080'\nset xlabel 'time'\nset ylabel 'value'\n"
              "set style data points\nset datafile separator ','\nplot ";
    for (size_t e = 0; e < series.size(); ++e) {
        const SimulationSeries& s = series[e];
        for (size_t r = 0; r < s.runs.size(); ++r) {
            // All curves belong to one plot command, so each clause but that of series 0, run 0
            // starts with a comma and a line continuation.
            if (e != 0 || r != 0) script << ",\\\n\t";
            std::string csvName = base;
            // With base sim, run 1 of series 0 goes to sim-s1-e0.csv, while a lone run goes to
            // sim-e0.csv.
            if (s.runs.size() > 1) csvName += "-s" + std::to_string(r);
            csvName += "-e" + std::to_string(e) + ".csv";
            std::ofstream csv(csvName);
            csv.precision(16);
            csv << "# time," << s.name << "\n";
            for (const PlotPoint& p : s.runs[r]) csv << p.x << "," << p.y << "\n";
            csv.close();
            script << "'" << csvName << "' with lines lc rgb '#"
                   << colourToHex(seriesColour(s.runs.size(), series.size(), r, e)) << "'";
            if (r > 0) {
                script << " notitle";
            } else {
                std::string title = s.name;
                // Only the legend loses its spaces: x + y is titled x+y, while the CSV header
                // keeps the name unchanged.
                title.erase(std::remove(title.begin(), title.end(), ' '), title.end());
                script << " title '" << title << "'";
            }
        }
    }
    script << "\n";
}

void printSimulationSeries(const std::vector<SimulationSeries>& series, std::ostream& out)
{
    const std::streamsize precision = out.precision(16);
    for (const SimulationSeries& s : series) {
        out << s.name << ":\n";
        for (size_t i = 0; i < s.runs.size(); ++i) {
            out << "[" << i << "]:";
            for (const PlotPoint& p : s.runs[i]) out << " (" << p.x << "," << p.y << ")";
            out << "\n";
        }
    }
    out.precision(precision);
}
