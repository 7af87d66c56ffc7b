/*
 * Checks the message boxes and their helpers: the program title, text wrapping, frame placement,
 * and how a notice and a failure box look and close. Tests that go through ModalDialogs block
 * until the box closes, so they first call PressWhenShown, whose timer reads the box into a Seen
 * and presses a key. Other tests take a box from BuildNotice or BuildFailureBox and measure it
 * without running it.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace torvale::ui::testing {

class TestDialogs : public QObject {
    Q_OBJECT

    struct Seen {
        QString title;
        QStringList texts;
        QStringList buttons;
        bool hasIcon = false;
        int labelWidth = 0;
        bool closed = false;
    };

    // Looks at the modal box once it is up, then presses key in it.
    static void PressWhenShown(Seen& seen, int key)
    {
        // The timer fires inside the event loop that the modal call runs, so it must be started
        // before that call. Seen is captured by reference and has to live until the box closes; a
        // local of the test does, as the call blocks. With no modal box up after 50 ms, nothing is
        // recorded and no key is pressed.
        QTimer::singleShot(50, [&seen, key] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            seen.title = box->windowTitle();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                // A label with a pixmap counts as the icon and its text is not recorded; empty
                // labels are skipped, so texts can be compared as an exact list.
                if (!label->pixmap().isNull())
                    seen.hasIcon = true;
                else if (!label->text().isEmpty()) {
                    seen.texts << label->text();
                    seen.labelWidth = std::max(seen.labelWidth, label->width());
                }
            }
            for (const QPushButton* button : box->findChildren<QPushButton*>())
                seen.buttons << button->text().remove('&');
            QTest::keyClick(box, Qt::Key(key));
        });
    }

private slots:
    void titleIsTheProgramNameCapitalised()
    {
        QCOMPARE(ApplicationTitle("/usr/local/bin/Torvale"), QString("Torvale"));
        // The directory goes, the name ends at its first dot and letters after the first become
        // small: TORVALE.EXE gives Torvale.
        QCOMPARE(ApplicationTitle("C:/Program Files/TORVALE.EXE"), QString("Torvale"));
        QCOMPARE(ApplicationTitle("my.tool.bin"), QString("my")); // the first character is kept as it is
    }

    void noticeHasNoIconOneOkAndClosesWithEnterOrEsc_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void noticeHasNoIconOneOkAndClosesWithEnterOrEsc()
    {
        QFETCH(int, key);
        Seen seen;
        PressWhenShown(seen, key);
        ModalDialogs().notice(nullptr, "A less then or equal to 0");
        QCOMPARE(seen.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
        QCOMPARE(seen.texts, QStringList{"A less then or equal to 0"});
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QVERIFY(!seen.hasIcon);
    }

    void longNoticeWrapsAtHalfTheScreen()
    {
        Seen seen;
        PressWhenShown(seen, Qt::Key_Return);
        ModalDialogs().notice(nullptr, "Ongeldige waarde: " + QString("9").repeated(300) + " " +
                                           QString("word ").repeated(200));
        // Without this, a box that never came up would pass the next check with width 0.
        QVERIFY(seen.labelWidth > 0);
        QVERIFY(seen.labelWidth <= QGuiApplication::primaryScreen()->availableGeometry().width() / 2);
    }

    void wrappingKeepsEveryCharacterAndEveryRowFits_data()
    {
        QTest::addColumn<QString>("text");
        // The exact number of rows, or -1 where it depends on the font and has to be more than
        // one.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("joiner"); // what the breaks took out
        QTest::newRow("fits") << "A less then or equal to 0" << 1 << "";
        QTest::newRow("words") << QString("word ").repeated(60).trimmed() << -1 << " ";
        QTest::newRow("one long word") << QString("x").repeated(140) << -1 << "";
        QTest::newRow("two spaces kept") << "Ongeldige waarde:  5" << 1 << "";
    }
    void wrappingKeepsEveryCharacterAndEveryRowFits()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QFETCH(QString, joiner);
        const QFontMetrics metrics(QApplication::font());
        const int width = 200;
        const QStringList wrapped = WrapToWidth(text, metrics, width).split('\n');
        if (rows > 0)
            QCOMPARE(wrapped.size(), rows);
        else
            QVERIFY(wrapped.size() > 1);
        // The 140 x's are broken inside the word, so joining the rows with nothing gives them
        // back; words broken at spaces need one space per break.
        QCOMPARE(wrapped.join(joiner), text);
        for (const QString& row : wrapped)
            QVERIFY2(metrics.horizontalAdvance(row) <= width, qPrintable(row));
    }

    void noticeShowsAWordWiderThanHalfTheScreenWhole()
    {
        const QString text = "Ongeldige waarde: " + QString("1234567890").repeated(14);
        const auto box = BuildNotice(nullptr, text);
        const QLabel* label = box->findChild<QLabel*>();
        const int widest = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
        QVERIFY(label->text().count('\n') >= 1);
        // A break may replace a space or fall between digits, so newlines and spaces are left out
        // of the comparison.
        QCOMPARE(label->text().remove('\n').remove(' '), QString(text).remove(' '));
        QVERIFY(label->sizeHint().width() <= widest);
    }

    void shortNoticeIsWiderThanItsTitle()
    {
        const auto box = BuildNotice(nullptr, "x");
        QFont bold = box->font();
        bold.setBold(true);
        QVERIFY(box->width() >= QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100);
    }

    void framesAreCentredOnTheScreen()
    {
        const QRect screen(0, 0, 1280, 800);
        const QMargins frame(4, 24, 4, 4);
        const QSize size(200, 100);
        // The frame makes the 200 by 100 box 208 by 128 outside. Centred on 1280 by 800 it starts
        // at 536, 336, and both rectangles then have their centre at 639, 399 in QRect's whole
        // numbers.
        const QRect outer(CentredFramePosition(size, frame, screen), size.grownBy(frame));
        QCOMPARE(outer.center(), screen.center());
    }

    void failureBoxHasAPlainOkButton()
    {
        const auto box = BuildFailureBox(nullptr, "Floating point overflow.");
        QVERIFY(box->button(QMessageBox::Ok)->icon().isNull());
    }

    void failureBoxHasTheStopIconAndOk()
    {
        Seen seen;
        PressWhenShown(seen, Qt::Key_Escape);
        ModalDialogs().failure(nullptr, "Floating point overflow.");
        QCOMPARE(seen.texts, QStringList{"Floating point overflow."});
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QVERIFY(seen.hasIcon);
    }
};

} // namespace torvale::ui::testing

QTEST_MAIN(torvale::ui::testing::TestDialogs)
#include "TestDialogs.moc"
