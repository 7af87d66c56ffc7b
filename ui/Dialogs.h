#pragma once

#include <QString>

class QWidget;

namespace torvale::ui {

// Program file name without its folder, cut at its first ".", first character kept and the
// rest in lower case.
QString ApplicationTitle(const QString& programPath);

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
