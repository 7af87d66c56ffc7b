#include "Dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace torvale::ui {
namespace {

QString Title()
{
    return ApplicationTitle(QCoreApplication::applicationFilePath());
}

void CentreOnScreen(QWidget& box, const QWidget* parent)
{
    const QScreen* screen = parent ? parent->screen() : box.screen();
    box.adjustSize();
    QRect frame = box.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    box.move(frame.topLeft());
}

} // namespace

QString ApplicationTitle(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    name = name.left(name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

void ModalDialogs::notice(QWidget* parent, const QString& text)
{
    QDialog box(parent);
    box.setWindowTitle(Title());
    auto* label = new QLabel(text, &box);
    label->setWordWrap(true);
    // One row when it fits, wrapped at half the screen's width when it does not.
    const QScreen* screen = parent ? parent->screen() : box.screen();
    const int widest = screen->availableGeometry().width() / 2;
    label->setFixedWidth(std::min(widest, label->fontMetrics().horizontalAdvance(text) + 2));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setIcon(QIcon());
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    CentreOnScreen(box, parent);
    box.exec(); // Esc rejects, which closes it just the same
}

void ModalDialogs::failure(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, parent);
    box.setEscapeButton(QMessageBox::Ok);
    CentreOnScreen(box, parent);
    box.exec();
}

} // namespace torvale::ui
