#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class QDialog;
class QFontMetrics;
class QMessageBox;
class QWidget;

namespace torvale::ui {

// Program file name without its folder, cut at its first ".", first character kept and the
// rest in lower case.
QString ApplicationTitle(const QString& programPath);

// The text broken into rows no wider than width: at spaces where it can be, inside a word that
// is wider than a whole row. Nothing but the spaces at the breaks is dropped.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width);

// Where a window of the given size, with frame margins around it, goes so that the frame is
// centred in available.
QPoint CentredFramePosition(QSize size, QMargins frame, QRect available);

// The boxes, built but not yet shown.
std::unique_ptr<QDialog> BuildNotice(QWidget* parent, const QString& text);
std::unique_ptr<QMessageBox> BuildFailureBox(QWidget* parent, const QString& text);

// The modal boxes the window shows; tests put a recorder in their place.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A notice about the user's input: no icon, one OK button that Enter and Esc both press.
    virtual void notice(QWidget* parent, const QString& text) = 0;
    // A failure that ended a command: stop icon and OK.
    virtual void failure(QWidget* parent, const QString& text) = 0;
};

class ModalDialogs final : public Dialogs {
public:
    void notice(QWidget* parent, const QString& text) override;
    void failure(QWidget* parent, const QString& text) override;
};

} // namespace torvale::ui
