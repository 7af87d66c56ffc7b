#include "PlotFile.h"

#include <qcustomplot.h>

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace torvale::plotfile {

std::string Probe(const std::string& file)
{
    const bool existed = std::filesystem::exists(file);
    std::FILE* probe = std::fopen(file.c_str(), "ab");
    if (!probe)
        return "cannot write '" + file + "': " + std::strerror(errno);
    std::fclose(probe);
    if (!existed)
        std::remove(file.c_str());
    return {};
}

std::unique_ptr<QApplication> OffscreenApplication(const char* programName)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // QApplication keeps references to these for its lifetime.
    static int argc = 1;
    static std::string name;
    static char* argv[2] = {};
    name = programName;
    argv[0] = name.data();
    return std::make_unique<QApplication>(argc, argv);
}

std::string Save(QCustomPlot& plot, const std::string& file, int width, int height)
{
    const QString path = QString::fromStdString(file);
    const bool saved = file.ends_with(".pdf") ? plot.savePdf(path, width, height) : plot.savePng(path, width, height);
    return saved ? std::string() : "cannot write '" + file + "'";
}

} // namespace torvale::plotfile
