#include "PlotFile.h"

#include "OutputFile.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QBuffer>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>

namespace torvale::plotfile {
namespace {

QByteArray Png(QCustomPlot& plot, int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!plot.toPixmap(width, height).save(&buffer, "PNG"))
        return {};
    return bytes;
}

// A page of exactly the chart's size, drawn as vectors.
QByteArray Pdf(QCustomPlot& plot, int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QCoreApplication::applicationName());
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QCPPainter painter;
        if (!painter.begin(&writer))
            return {};
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        plot.toPainter(&painter, width, height);
        painter.end();
    }
    return bytes;
}

} // namespace

std::unique_ptr<QApplication> OffscreenApplication(const char* programName)
{
    // Whatever platform the session names: one out of reach (wayland or xcb without a display,
    // an unknown name) ends the program in the library, after the whole run.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to these for its lifetime.
    static int argc = 1;
    static std::string name;
    static char* argv[2] = {};
    name = programName;
    // The library's warnings are not the user's business; its fatal errors (it aborts after
    // them) end the program with their text and status 1, the data already written.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtFatalMsg)
            return;
        std::fflush(stdout);
        std::fprintf(stderr, "%s: cannot draw the chart: %s\n", name.c_str(), message.toLocal8Bit().constData());
        std::_Exit(1);
    });
    argv[0] = name.data();
    return std::make_unique<QApplication>(argc, argv);
}

std::string Save(QCustomPlot& plot, const std::string& file, int width, int height)
{
    const QByteArray bytes = file.ends_with(".pdf") ? Pdf(plot, width, height) : Png(plot, width, height);
    if (bytes.isEmpty())
        return "cannot draw '" + file + "'";
    return cli::ReplaceFile(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace torvale::plotfile
