#include "MainTorvale.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    torvale::ui::TForm1 Form1;
    Form1.showMaximized();
    return application.exec();
}
