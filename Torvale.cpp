#include "MainTorvale.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Lets the desktop match the window to its menu entry, and gives it the installed icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.torvale.Torvale"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.torvale.Torvale")));
    torvale::ui::TForm1 Form1;
    Form1.showMaximized();
    return application.exec();
}
