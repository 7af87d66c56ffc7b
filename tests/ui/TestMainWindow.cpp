/*
 * Drives the whole main window as a user would, with clicks, keys, drags and wheel turns, and
 * checks the plots, the log, the focus and the messages. init builds a fresh TForm1 for each test
 * and gives it a RecordingDialogs, so a message lands in a list instead of blocking in a modal
 * box. A typical test sets some boxes, calls Start and reads the result back through Points, Xs
 * and the lines of MemoData. The recorded lists grow until a test clears them, and cleanup also
 * puts back the default locale, which one test changes.
 */
#include "MainTorvale.h"

#include "LogMemo.h"
#include "UiTests.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>

namespace torvale::ui::testing {

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    // Not owned: init takes it before moving the recorder into the form, and it is good until
    // cleanup destroys the form.
    RecordingDialogs* dialogs = nullptr;

    void Start() { QTest::mouseClick(form->ButtonBegin, Qt::LeftButton); }
    QList<QPointF> Points(Series series) const
    {
        // A series is found by its chart and its index in that chart. The points are copied, so a
        // list taken earlier is not changed by a later start.
        const auto [chart, index] = form->seriesPlace(series);
        QList<QPointF> points;
        for (int i = 0; i < chart->pointCount(index); ++i)
            points << chart->point(index, i);
        return points;
    }
    QList<double> Xs(Series series) const
    {
        QList<double> xs;
        for (const QPointF& p : Points(series))
            xs << p.x();
        return xs;
    }

private slots:
    void init()
    {
        auto recorder = std::make_unique<RecordingDialogs>();
        dialogs = recorder.get();
        form = std::make_unique<TForm1>(std::move(recorder));
        // A fixed seed makes the random course of the reactions the same in each run.
        form->simulation().Generator().Seed(1);
        form->show();
        // Focus, visibility and pixel positions are checked later, and these need a window that is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup()
    {
        form.reset();
        // The default locale belongs to the whole process, so a comma locale left behind would
        // make later tests reject 0.5.
        QLocale::setDefault(QLocale::c());
    }

    void controlsHaveTheirPlacesAndTexts()
    {
        // Places are relative to the client area. The charts and the log have an empty text here
        // because none of the casts below fits them, so their text is not compared.
        const struct {
            QWidget* widget;
            QPoint place;
            QString text;
        } controls[] = {
            {form->Label1, {57, 8}, "A"},
            {form->Label2, {112, 8}, "a1"},
            {form->Label3, {168, 8}, "a0"},
            {form->Label4, {232, 8}, "c1"},
            {form->Label5, {288, 8}, "c0"},
            {form->Label6, {344, 8}, "M"},
            {form->Label7, {400, 8}, "y0"},
            {form->EditAcrit, {40, 32}, "5"},
            {form->EditA1, {97, 32}, "1"},
            {form->EditA0, {155, 32}, "1"},
            {form->EditC1, {212, 32}, "0.5"},
            {form->EditC0, {269, 32}, "0.5"},
            {form->EditM, {327, 32}, "10"},
            {form->EditY0, {384, 32}, "5"},
            {form->Chart2, {24, 60}, {}},
            {form->Label14, {24, 218}, "Charts can be zoomed drawing a rectangle around the chart area one wants to see in "
                                       "detail. Zooming can be done by dragging the left mouse button from top/left to "
                                       "bottom down. Dragging in the opposite direction resets axis scales (no zoom)."},
            {form->Label15, {24, 244}, "Scrolling can be done  by dragging the right mouse button. Red line in the upper "
                                       "graph indicates the stationary mean."},
            {form->Chart1, {24, 264}, {}},
            {form->CheckBox1, {24, 424}, "Memo on/off"},
            {form->BitBtn1, {120, 424}, "Begin new RT series"},
            {form->ButtonBegin, {252, 424}, "Start Reaction Time"},
            {form->Label9, {368, 424}, "  <--- Click again for "},
            {form->Label13, {392, 440}, "new reaction time."},
            {form->Label10, {496, 424}, "Yellow triangle indicates"},
            {form->Label11, {496, 440}, "the reaction time."},
            {form->MemoData, {24, 464}, {}},
        };
        for (const auto& c : controls) {
            QCOMPARE(c.widget->pos(), c.place);
            QCOMPARE(c.widget->parentWidget(), form->clientArea());
            if (auto* label = qobject_cast<QLabel*>(c.widget))
                QCOMPARE(label->text(), c.text);
            else if (auto* edit = qobject_cast<QLineEdit*>(c.widget))
                QCOMPARE(edit->text(), c.text);
            else if (auto* button = qobject_cast<QAbstractButton*>(c.widget))
                QCOMPARE(button->text(), c.text);
        }
        QCOMPARE(form->Chart2->size(), QSize(593, 153));
        QCOMPARE(form->Chart1->size(), QSize(593, 145));
        QCOMPARE(form->MemoData->geometry(), QRect(24, 464, 593, 81));
        QCOMPARE(form->EditAcrit->size(), QSize(41, 21));
        QCOMPARE(form->windowTitle(), QString("Form1"));
        // the help text keeps to its two rows above the second one
        QVERIFY(form->Label14->heightForWidth(580) <= 26);
    }

    void logBoxStartsWithItsNameAndTheSwitchChecked()
    {
        QCOMPARE(form->MemoData->toPlainText(), QString("MemoData"));
        QVERIFY(form->CheckBox1->isChecked());
        QVERIFY(form->MemoData->isVisible());
        QCOMPARE(form->MemoData->lineWrapMode(), QPlainTextEdit::NoWrap);
    }

    void tabCyclesInDesignOrderAndSkipsTheCharts()
    {
        const QList<QWidget*> order{form->ButtonBegin, form->MemoData, form->EditAcrit, form->EditA1,
                                    form->EditA0, form->EditC1, form->EditC0, form->EditM, form->EditY0,
                                    form->BitBtn1, form->CheckBox1};
        QCOMPARE(form->focusWidget(), form->ButtonBegin);
        QWidget* w = form->ButtonBegin;
        for (qsizetype i = 1; i <= order.size(); ++i) {
            // Labels, charts and other widgets that Tab passes over are in the focus chain too and
            // are stepped over here.
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled());
            // The index wraps at the end: with 11 widgets, i = 11 compares with order[0], which
            // proves that Tab comes back to the start button.
            QCOMPARE(w, order[i % order.size()]);
        }
        QCOMPARE(form->Chart1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->Chart2->focusPolicy(), Qt::NoFocus);
    }

    void spaceOnTheStartButtonRunsAReaction()
    {
        QTest::keyClick(form->ButtonBegin, Qt::Key_Space);
        QCOMPARE(Xs(Series::Series2), QList<double>{1});
        QVERIFY(form->MemoData->lines().size() >= 1);
        QVERIFY(form->MemoData->lines().front().startsWith("N=     1 K=     1 Y-Begin=5.000"));
    }

    // Enter and keypad Enter act as Space on a focused button, and start a reaction from a
    // parameter box; the start button shows its focus mark from the start.
    void enterStartsAReaction_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::newRow("Enter on the button") << "ButtonBegin" << int(Qt::Key_Return);
        QTest::newRow("keypad Enter on the button") << "ButtonBegin" << int(Qt::Key_Enter);
        QTest::newRow("Enter in a box") << "EditC0" << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in a box") << "EditA1" << int(Qt::Key_Enter);
    }
    void enterStartsAReaction()
    {
        QFETCH(QString, where);
        QFETCH(int, key);
        QStyleOptionButton option;
        // initFrom fills the option from the widget's state as painting does; a style may draw the
        // focus mark only when both flags are set, so focus alone is not enough.
        option.initFrom(form->ButtonBegin);
        QVERIFY(option.state.testFlag(QStyle::State_HasFocus));
        QVERIFY(option.state.testFlag(QStyle::State_KeyboardFocusChange));
        // Looked up by object name, so the names in the data rows must match the names set on the
        // widgets.
        auto* target = form->findChild<QWidget*>(where);
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(Xs(Series::Series2), QList<double>{1});
        QTest::keyClick(form->BitBtn1, Qt::Key(key)); // the other button too
        QVERIFY(Xs(Series::Series2).isEmpty());
    }

    // The log can be selected and copied, never edited.
    void theLogIsReadOnly()
    {
        Start();
        const QString logged = form->MemoData->toPlainText();
        form->MemoData->setFocus();
        QTest::keyClicks(form->MemoData, "hello");
        QTest::keyClick(form->MemoData, Qt::Key_Backspace);
        QTest::keyClick(form->MemoData, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form->MemoData, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(form->MemoData->toPlainText(), logged);
        QVERIFY(form->MemoData->textCursor().hasSelection());
        QVERIFY(form->MemoData->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    }

    void rejectedParameterTakesTheFocusWithItsTextSelected()
    {
        form->EditM->setText("-2");
        Start();
        // With M at -2 the unchanged Y0 of 5 lies outside 0 to M as well, so one bad entry gives
        // two notices. The last box rejected gets the focus.
        QCOMPARE(dialogs->notices, QStringList({"M less then or equal to 0", "Y0 between 0 and M"}));
        QCOMPARE(form->focusWidget(), form->EditY0);
        QCOMPARE(form->EditY0->selectedText(), QString("5"));

        form->EditM->setText("0");
        // 0 lies within 0 to 0, as the limits count as inside, so M alone is rejected and keeps
        // the focus.
        form->EditY0->setText("0");
        dialogs->notices.clear();
        Start();
        QCOMPARE(dialogs->notices, QStringList{"M less then or equal to 0"});
        QCOMPARE(form->focusWidget(), form->EditM);
        QCOMPARE(form->EditM->selectedText(), QString("0"));
        QVERIFY(Points(Series::Series1).isEmpty());
        QVERIFY(form->MemoData->lines().isEmpty());
    }

    void severalBadBoxesGiveTheirNoticesInOrder()
    {
        form->EditAcrit->setText("five");
        form->EditC0->setText("0");
        form->EditY0->setText("11");
        Start();
        // The text five gives two notices: it cannot be read, and the value then used for A fails
        // the check against 0. Y0 of 11 fails against M, which is 10. Checking goes on after a
        // rejection.
        QCOMPARE(dialogs->notices, QStringList({"Ongeldige waarde: five", "A less then or equal to 0",
                                                "C0 less then or equal to 0", "Y0 between 0 and M"}));
        QCOMPARE(form->focusWidget(), form->EditY0);
        QVERIFY(dialogs->failures.isEmpty());
    }

    void valueBeyondTheDoubleRangeShowsTheFailureBox()
    {
        Start();
        // 1e400 is a well-formed number but above the largest double, about 1.8e308, so it counts
        // as an overflow and not as a mistyped value.
        form->EditA0->setText("1e400");
        Start();
        QCOMPARE(dialogs->failures, QStringList{"Floating point overflow."});
        QVERIFY(dialogs->notices.isEmpty());
        QCOMPARE(Xs(Series::Series2), QList<double>{1}); // the counter stayed
        form->EditA0->setText("1");
        Start();
        QCOMPARE(Xs(Series::Series2), (QList<double>{1, 2}));
    }

    void threeStartsPlotOneTwoThreeBesideTheMeanAtTen()
    {
        for (int i = 0; i < 3; ++i)
            Start();
        QCOMPARE(Xs(Series::Series2), (QList<double>{1, 2, 3}));
        QCOMPARE(Points(Series::Series4), (QList<QPointF>{{1, 10}, {2, 10}, {3, 10}}));
        const double reactionTime = Points(Series::Series2).back().y();
        // The marker lies on the zero line at the time of the latest reaction; three starts leave
        // one marker, not three.
        QCOMPARE(Points(Series::Series3), QList<QPointF>{QPointF(reactionTime, 0)});
        QCOMPARE(form->Chart2->ranges().x, QCPRange(0, 50));
        QCOMPARE(form->Chart2->ranges().y, QCPRange(0, 20));
        QCOMPARE(form->Chart1->ranges().y, QCPRange(0, 10));
        QCOMPARE(form->Chart1->ranges().x, QCPRange(0, 25));
        QVERIFY(dialogs->notices.isEmpty() && dialogs->failures.isEmpty());
    }

    void newSeriesEmptiesTheReactionTimePlotAndCountsFromOne()
    {
        Start();
        Start();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        QVERIFY(Points(Series::Series2).isEmpty());
        QVERIFY(Points(Series::Series4).isEmpty());
        // The curve of the last reaction stays until the next start.
        QVERIFY(!Points(Series::Series1).isEmpty());
        Start();
        QCOMPARE(Xs(Series::Series2), QList<double>{1});
        QCOMPARE(Points(Series::Series1).front(), QPointF(0, 5));
    }

    void memoSwitchHidesTheLogAndMovesNothing()
    {
        QList<QRect> before;
        const auto children = form->clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* w : children)
            before << w->geometry();
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QVERIFY(!form->CheckBox1->isChecked());
        QVERIFY(!form->MemoData->isVisible());
        for (qsizetype i = 0; i < children.size(); ++i)
            QCOMPARE(children[i]->geometry(), before[i]);

        Start(); // the hidden log keeps collecting
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QVERIFY(form->MemoData->isVisible());
        // One line at N = 1 and two more for each further step, so N = 3 gives 5 lines.
        QCOMPARE(form->MemoData->lines().size(), 2 * form->simulation().State().N - 1);
    }

    void startAfterScrollingAnAxisBelowZeroStillWorks()
    {
        Start();
        Chart* chart = form->Chart2;
        const QRect area = chart->plotArea();
        // A drag upward lowers both ends of the y range by nearly the height shown, about 20, so
        // four of them take the upper end from 20 to well below zero.
        for (int i = 0; i < 4; ++i)
            Drag(chart, Qt::RightButton, QPoint(area.center().x(), area.bottom() - 2),
                 QPoint(area.center().x(), area.top() + 2));
        QVERIFY(chart->ranges().y.upper < 0);
        Start();
        QVERIFY(dialogs->failures.isEmpty());
        QCOMPARE(chart->ranges().y, QCPRange(0, 20));
        QCOMPARE(Xs(Series::Series2), (QList<double>{1, 2}));
    }

    void zoomThenStartThenUndoRestoresTheRangesBeforeTheZoom()
    {
        Chart* chart = form->Chart1;
        const AxisRanges before = chart->ranges(); // 0..25, 0..840
        const QRect area = chart->plotArea();
        // Down and to the right zooms in, and the chart remembers the ranges it had before the
        // zoom.
        Drag(chart, Qt::LeftButton, area.topLeft() + QPoint(20, 10), area.center());
        QVERIFY(chart->ranges().x.upper < 25);
        Start();
        QCOMPARE(chart->ranges().y, QCPRange(0, 10));
        // Up and to the left undoes the zoom. The remembered ranges come back whole, 0 to 840
        // included, since setting a range for the new start does not touch them.
        Drag(chart, Qt::LeftButton, area.center(), area.topLeft() + QPoint(20, 10));
        QCOMPARE(chart->ranges(), before);
    }

    void extremeRangesStillDraw_data()
    {
        QTest::addColumn<QString>("m");
        QTest::addColumn<QString>("c1"); // keeps c1 M at 1, so that work phases do not vanish
        QTest::addColumn<QString>("a");  // within reach of work phases that short
        QTest::addColumn<QString>("note");
        // Narrower than about 1e-280, the least width the library draws.
        QTest::newRow("tiny ceiling") << "1e-300" << "1e300" << "1e-301"
                                      << "Inhibition from 0 to 1e-300 is too narrow for the chart to draw";
        // Above a quarter of QCPRange::maxRange, the limit up to which the chart draws to scale.
        QTest::newRow("huge ceiling") << "1e300" << "1e-300" << "5"
                                      << "Inhibition from 0 to 1e+300 is beyond what the chart can draw";
    }
    void extremeRangesStillDraw()
    {
        QFETCH(QString, m);
        QFETCH(QString, c1);
        QFETCH(QString, a);
        QFETCH(QString, note);
        form->EditM->setText(m);
        form->EditC1->setText(c1);
        form->EditAcrit->setText(a);
        // The default of 5 would be rejected against an M of 1e-300; 0 fits both rows.
        form->EditY0->setText("0");
        Start();
        QVERIFY(dialogs->failures.isEmpty());
        // ranges() still gives the range asked for, although the axis itself shows a substitute
        // the library can draw.
        QCOMPARE(form->Chart1->ranges().y.upper, m.toDouble());
        const QImage image = form->grab().toImage(); // drawing the charts must cope as well
        QVERIFY(!image.isNull());
        QCOMPARE(form->Chart1->undrawableText(), note);
        // The axis reaches a little below 0 to leave room for markers at the edge; a tenth of its
        // length is allowed for that.
        if (!note.isEmpty()) // drawn from 0 up, with no negative inhibition
            QVERIFY(form->Chart1->yAxis->range().lower >= -form->Chart1->yAxis->range().size() / 10);
    }

    void runawayTrialEndsAtTheLogCapacity()
    {
        // With M at 10, c1 M is 1e301 and the work phases all but vanish, so the trial does not
        // reach its end and runs until the log is full.
        form->EditC1->setText("1e300");
        Start();
        QCOMPARE(dialogs->failures, QStringList{"RichEdit line insertion error."});
        const QStringList lines = form->MemoData->lines();
        QVERIFY(lines.size() > 5000);
        QVERIFY(lines.join('\n').size() <= LogMemo::Capacity);
        QVERIFY(Points(Series::Series2).isEmpty());
    }

    void atDesignSizeOnlyTheVerticalBarShowsAndTheWheelScrollsOverTheCharts()
    {
        form->showNormal();
        form->setGeometry(255, 137, 652, 492);
        QTest::qWait(20);
        const auto* area = form->findChild<QScrollArea*>();
        QVERIFY(area->verticalScrollBar()->isVisible());
        QVERIFY(!area->horizontalScrollBar()->isVisible());

        for (Chart* chart : {form->Chart2, form->Chart1}) {
            // Back to the top, so that a value above 0 after the event is due to this chart.
            area->verticalScrollBar()->setValue(0);
            const QPointF at = chart->plotArea().center();
            // An angle of -120 is one notch towards the user. The event is sent to the chart
            // itself, whose wheelEvent passes it on to the viewport of the scroll area around it.
            QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(chart, &wheel);
            QVERIFY(area->verticalScrollBar()->value() > 0);
        }
    }

    void commaLocaleRejectsThePointTexts()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QEvent change(QEvent::LocaleChange);
        // setDefault does not tell widgets that already exist, so the form is sent the event by
        // hand.
        QCoreApplication::sendEvent(form.get(), &change);
        Start();
        // In German the point groups thousands, so 0.5 cannot be read. C1 and C0 each give a
        // second notice, as the value then used fails against 0; the whole numbers in the other
        // boxes read the same.
        QCOMPARE(dialogs->notices, QStringList({"Ongeldige waarde: 0.5", "C1 less then or equal to 0",
                                                "Ongeldige waarde: 0.5", "C0 less then or equal to 0"}));
        dialogs->notices.clear();
        form->EditC1->setText("0,5");
        form->EditC0->setText("0,5");
        Start();
        QVERIFY(dialogs->notices.isEmpty());
        QVERIFY(form->MemoData->lines().front().contains("Y-Begin=5,000"));
    }
};

} // namespace torvale::ui::testing

QTEST_MAIN(torvale::ui::testing::TestMainWindow)
#include "TestMainWindow.moc"
