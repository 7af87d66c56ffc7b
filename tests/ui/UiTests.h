#pragma once

#include "Chart.h"
#include "Dialogs.h"

#include <QMouseEvent>
#include <QStringList>
#include <QTest>

#include <cmath>

namespace torvale::ui::testing {

// Stands in for the modal boxes and keeps what they would have shown.
class RecordingDialogs : public Dialogs {
public:
    QStringList notices;
    QStringList failures;
    void notice(QWidget*, const QString& text) override { notices << text; }
    void failure(QWidget*, const QString& text) override { failures << text; }
};

// A mouse drag in steps, as a hand would make it.
inline void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to, int steps = 8)
{
    const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), b, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, button, button);
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, button);
    send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

inline bool Near(const QCPRange& a, const QCPRange& b, double tolerance)
{
    return std::abs(a.lower - b.lower) <= tolerance && std::abs(a.upper - b.upper) <= tolerance;
}

} // namespace torvale::ui::testing
