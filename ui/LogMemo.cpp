/*
 * Keeps the log in two parts, the text already in the box and pending_, which flush moves into it;
 * size_ counts the appended lines of both against Capacity.
 */
#include "LogMemo.h"

#include "Failure.h"

namespace torvale::ui {

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // What was logged stays as logged: it can be selected and copied, not edited.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void LogMemo::clearLines()
{
    pending_.clear();
    size_ = 0;
    clear();
}

void LogMemo::appendLine(const QString& line)
{
    // The extra one is the line break. Checking before storing leaves the log unchanged when Fail
    // throws.
    const qsizetype grown = size_ + line.size() + 1;
    if (grown > Capacity)
        Fail(failure_text::LogFull);
    size_ = grown;
    pending_.append(line);
}

void LogMemo::flush()
{
    if (pending_.isEmpty())
        return;
    appendPlainText(pending_.join(QLatin1Char('\n')));
    pending_.clear();
}

QStringList LogMemo::lines() const
{
    // An empty box splits into one empty string, which is no line.
    QStringList shown = toPlainText().split(QLatin1Char('\n'));
    if (shown.size() == 1 && shown.front().isEmpty())
        shown.clear();
    return shown + pending_;
}

} // namespace torvale::ui
