#pragma once
// Plots of statistical results and plotted series in JSON. Every point is
// computed from the plot's raw data while it is written; no point list is
// built for a distribution plot.

#include "sampling/plot_data.h"
#include "frontend/json_writer.h"

#include <cstddef>
#include <string_view>

class SimulationJob;

/// The colours of the distribution plots, "0x" and six hexadecimal digits.
inline constexpr std::string_view plot_black = "0x000000";
inline constexpr std::string_view plot_blue = "0x0000FF";
inline constexpr std::string_view plot_dark_blue = "0x0000DD";
inline constexpr std::string_view plot_dark_red = "0xDD0000";
inline constexpr std::string_view plot_light_blue = "0xA0A0FF";
inline constexpr std::string_view plot_green = "0x00DD00";
inline constexpr std::string_view plot_grey = "0xA0A0A0";

/// The object {"x":x,"y":y}, numbers as write_double writes them.
void write_point(message_writer& w, const PlotPoint& point);
/// The object {"title":..,"type":..,"color":..,"points":[..]}.
void write_named_series(message_writer& w, const NamedSeries& series);
/// Run `run` of series `set` of a simulate job, drawn as a line: titled by
/// the series name for run 0 only, coloured by the series' hue and paler for
/// later runs. Pre: both indices in range; the points stay the job's.
NamedSeries simulation_run_series(const SimulationJob& data, size_t set, size_t run);
/// The fields of one plot object: "title", "xlabel", "ylabel", "data" (its
/// series) and "comments". The caller writes the braces around it. A
/// simulations plot whose first series has no run writes no field.
void write_plot(message_writer& w, const PlotItem& plot);
