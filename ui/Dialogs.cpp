#include "Dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace torvale::ui {
namespace {

// Room a window manager's title bar takes besides the title: its buttons and margins.
constexpr int TitleBarAllowance = 128;

QString Title()
{
    return ApplicationTitle(QCoreApplication::applicationFilePath());
}

const QScreen* ScreenOf(const QWidget& box, const QWidget* parent)
{
    return parent ? parent->screen() : box.screen();
}

// The frame of a window not yet shown is unknown; the parent's frame is the best guess of it.
QMargins FrameMargins(const QWidget* parent)
{
    if (!parent)
        return {};
    const QWidget* window = parent->window();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// Once a box is shown, its own frame is known: it may differ from the parent's (a restored
// window's frame can have a handle along its bottom that a dialog's lacks), so the box is
// centred again by its own, once.
class CentreByOwnFrame : public QObject {
public:
    CentreByOwnFrame(QWidget& box, QRect available) : QObject(&box), box_(box), available_(available)
    {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Move && event->type() != QEvent::Resize && event->type() != QEvent::Show)
            return false;
        const QRect frame = box_.frameGeometry();
        const QRect client = box_.geometry();
        if (frame == client || !box_.isVisible())
            return false; // the window manager has not framed it yet
        const QMargins own{client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom()};
        box_.removeEventFilter(this);
        const QPoint centred = CentredFramePosition(box_.size(), own, available_);
        if (frame.topLeft() != centred)
            box_.move(centred);
        deleteLater();
        return false;
    }

private:
    QWidget& box_;
    QRect available_;
};

void CentreOnScreen(QWidget& box, const QWidget* parent)
{
    box.adjustSize();
    const QRect available = ScreenOf(box, parent)->availableGeometry();
    box.move(CentredFramePosition(box.size(), FrameMargins(parent), available));
    new CentreByOwnFrame(box, available); // the box owns it
}

} // namespace

QString ApplicationTitle(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    name = name.left(name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    const auto fits = [&](const QString& s) { return metrics.horizontalAdvance(s) <= width; };
    QStringList rows;
    QString row;
    bool begun = false;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        QString candidate = begun ? row + QLatin1Char(' ') + word : word;
        if (!row.isEmpty() && !fits(candidate)) {
            rows << row;
            candidate = word;
        }
        row = candidate;
        begun = true;
        while (!fits(row)) {
            // The longest head that fits, and at least one character so the loop moves on.
            qsizetype low = 1;
            qsizetype high = row.size() - 1;
            while (low < high) {
                const qsizetype middle = (low + high + 1) / 2;
                if (fits(row.left(middle)))
                    low = middle;
                else
                    high = middle - 1;
            }
            rows << row.left(low);
            row = row.mid(low);
        }
    }
    rows << row;
    return rows.join(QLatin1Char('\n'));
}

QPoint CentredFramePosition(QSize size, QMargins frame, QRect available)
{
    const QSize outer = size.grownBy(frame);
    return {available.x() + (available.width() - outer.width()) / 2,
            available.y() + (available.height() - outer.height()) / 2};
}

std::unique_ptr<QDialog> BuildNotice(QWidget* parent, const QString& text)
{
    auto box = std::make_unique<QDialog>(parent);
    box->setWindowTitle(Title());
    // One row when it fits, wrapped at half the screen's width when it does not.
    const int widest = ScreenOf(*box, parent)->availableGeometry().width() / 2;
    auto* label = new QLabel(box.get());
    label->setText(WrapToWidth(text, label->fontMetrics(), widest));
    label->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box.get());
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setIcon(QIcon());
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    auto* layout = new QVBoxLayout(box.get());
    layout->addWidget(label);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Wide enough for the window manager to show the whole title.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const QMargins margins = layout->contentsMargins();
    label->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + TitleBarAllowance
                           - margins.left() - margins.right());
    CentreOnScreen(*box, parent);
    return box;
}

std::unique_ptr<QMessageBox> BuildFailureBox(QWidget* parent, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, Title(), text, QMessageBox::Ok, parent);
    box->setEscapeButton(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setIcon(QIcon()); // a plain OK, whatever the style prefers
    CentreOnScreen(*box, parent);
    return box;
}

void ModalDialogs::notice(QWidget* parent, const QString& text)
{
    BuildNotice(parent, text)->exec(); // Esc rejects, which closes it just the same
}

void ModalDialogs::failure(QWidget* parent, const QString& text)
{
    BuildFailureBox(parent, text)->exec();
}

} // namespace torvale::ui
