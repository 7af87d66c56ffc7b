#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include "WindowPort.h"

namespace torvale::ui {

// The log box: one row per line, no wrapping. Lines appended during a command are shown
// together when the command ends, so a long trial does not relayout the box line by line.
class LogMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype Capacity = static_cast<qsizetype>(LogCapacity);

    explicit LogMemo(QWidget* parent = nullptr);

    void clearLines();
    // Throws the log-full failure when the line would pass the capacity.
    void appendLine(const QString& line);
    // Shows the lines appended since the last call.
    void flush();
    QStringList lines() const;

private:
    QStringList pending_;
    qsizetype size_ = 0;
};

} // namespace torvale::ui
