#pragma once

#include <memory>
#include <string>

class QApplication;
class QCustomPlot;

// Charts the command-line tools draw into files, with the window's chart library.
namespace torvale::plotfile {

// The application a chart needs, drawing offscreen: no display is needed, even where one is named
// but out of reach, and the library's own messages stay off stderr.
std::unique_ptr<QApplication> OffscreenApplication(const char* programName);

// Saves the chart as .pdf when the name ends so, else as .png; an error message, empty on success.
// The file is drawn in memory and replaced whole, so a failed write leaves no partial chart.
std::string Save(QCustomPlot& plot, const std::string& file, int width, int height);

} // namespace torvale::plotfile
