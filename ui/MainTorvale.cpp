/*
 * Lays out a window of parameter boxes, buttons, a log and two charts, and joins it to
 * simulation_. A click or toggle goes through runHandler to a handler, which passes it on to
 * simulation_; a failure on the way ends in a box. The methods from ReadBox on deal in text,
 * numbers and enum values, so their caller needs no widget types. Log lines and points they take
 * in come into view through showChanges, at the end of a command and before a notice. The controls
 * and charts must exist before the first command, which the constructor runs last.
 */
#include "MainTorvale.h"

#include "Chart.h"
#include "Failure.h"
#include "LogMemo.h"
#include "ParameterTable.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvale::ui {
namespace {

constexpr QRect DesignBounds{255, 137, 652, 492};

const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);
// 8454143 is 0x80FFFF with red in the lowest byte: red 255, green 255, blue 128.
const QColor LightYellow(255, 255, 128); // colour value 8454143

const QString HelpText1 = QStringLiteral(
    "Charts can be zoomed drawing a rectangle around the chart area one wants to see in detail. "
    "Zooming can be done by dragging the left mouse button from top/left to bottom down. "
    "Dragging in the opposite direction resets axis scales (no zoom).");
const QString HelpText2 = QStringLiteral(
    "Scrolling can be done  by dragging the right mouse button. "
    "Red line in the upper graph indicates the stationary mean.");

QFont DesignFont()
{
    // Substitutions belong to the application, not to this font; they are tried in this order
    // where the first family is not installed.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    return font;
}

// Enter on a focused button presses it, as Space does; the buttons are no dialog's defaults.
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // A disabled button or another kind of widget falls through to the base class, so
                // the key keeps its usual effect there.
                if (auto* button = qobject_cast<QPushButton*>(watched); button && button->isEnabled()) {
                    button->click();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Labels size themselves to their text, as the design's labels did.
QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The design's font held the help text in two rows; a wider stand-in font is narrowed until
// the text fits the label's rows again.
void FitToHeight(QLabel* label)
{
    QFont font = label->font();
    // Tries 98, 96 and so on down to 80 percent, and stays at 80 if the text is still too tall.
    // Text that fits at once keeps its font. The label needs word wrap, as heightForWidth gives no
    // height without it.
    for (int stretch = 98; stretch >= 80 && label->heightForWidth(label->width()) > label->height(); stretch -= 2) {
        font.setStretch(stretch);
        label->setFont(font);
    }
}

} // namespace

TForm1::TForm1(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setGeometry(DesignBounds);
    // Must come before the controls are built: they inherit this font, and the labels take their
    // size from it as they are placed.
    setFont(DesignFont());

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    // The content grows with the window but never below ContentSize; in a smaller window scroll
    // bars appear instead.
    scrollArea_->setWidgetResizable(true);
    client_ = new QWidget;
    client_->setMinimumSize(ContentSize);
    scrollArea_->setWidget(client_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);

    buildControls();
    buildCharts();
    readDecimalSeparator();
    // Runs through runHandler so that a failure at start shows the same box as one after a click.
    // Even a command that draws nothing needs the log and both charts here, because showChanges
    // uses them.
    runHandler([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::buildControls()
{
    Label1 = PlaceLabel(client_, QStringLiteral("A"), 57, 8);
    Label2 = PlaceLabel(client_, QStringLiteral("a1"), 112, 8);
    Label3 = PlaceLabel(client_, QStringLiteral("a0"), 168, 8);
    Label4 = PlaceLabel(client_, QStringLiteral("c1"), 232, 8);
    Label5 = PlaceLabel(client_, QStringLiteral("c0"), 288, 8);
    Label6 = PlaceLabel(client_, QStringLiteral("M"), 344, 8);
    Label7 = PlaceLabel(client_, QStringLiteral("y0"), 400, 8);

    // The initial texts are the parameters' defaults, for the commands and Python too.
    const auto edit = [this](const char* name, EditBox box, int left) {
        // The enum value is the row number, so ParameterTable must keep the order of EditBox. The
        // size is passed along because a string_view need not end in a zero.
        const std::string_view text = ParameterTable[static_cast<std::size_t>(box)].initialText;
        auto* e = new QLineEdit(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), client_);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(left, 32, 41, 21);
        return e;
    };
    EditAcrit = edit("EditAcrit", EditBox::EditAcrit, 40);
    EditA1 = edit("EditA1", EditBox::EditA1, 97);
    EditA0 = edit("EditA0", EditBox::EditA0, 155);
    EditC1 = edit("EditC1", EditBox::EditC1, 212);
    EditC0 = edit("EditC0", EditBox::EditC0, 269);
    EditM = edit("EditM", EditBox::EditM, 327);
    EditY0 = edit("EditY0", EditBox::EditY0, 384);

    Label14 = new QLabel(HelpText1, client_);
    Label14->setWordWrap(true);
    Label14->setGeometry(24, 218, 580, 26);
    Label14->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FitToHeight(Label14);
    Label15 = PlaceLabel(client_, HelpText2, 24, 244);

    CheckBox1 = new QCheckBox(QStringLiteral("Memo on/off"), client_);
    CheckBox1->setGeometry(24, 424, 89, 17);
    // Widened when the font in use needs more than 89 pixels, so the caption is not cut off.
    CheckBox1->resize(std::max(89, CheckBox1->sizeHint().width()), 17);
    BitBtn1 = new QPushButton(QStringLiteral("Begin new RT series"), client_);
    BitBtn1->setGeometry(120, 424, 121, 25);
    ButtonBegin = new QPushButton(QStringLiteral("Start Reaction Time"), client_);
    ButtonBegin->setGeometry(252, 424, 117, 25);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ButtonBegin->setObjectName(QStringLiteral("ButtonBegin"));
    auto* enter = new EnterPresses(this);
    for (QPushButton* button : {BitBtn1, ButtonBegin}) {
        button->setAutoDefault(false);
        button->installEventFilter(enter);
    }
    // Enter in a parameter box starts a reaction, as a dialog's default button would.
    for (QLineEdit* e : {EditAcrit, EditA1, EditA0, EditC1, EditC0, EditM, EditY0})
        connect(e, &QLineEdit::returnPressed, ButtonBegin, &QPushButton::click);
    Label9 = PlaceLabel(client_, QStringLiteral("  <--- Click again for "), 368, 424);
    Label13 = PlaceLabel(client_, QStringLiteral("new reaction time."), 392, 440);
    Label10 = PlaceLabel(client_, QStringLiteral("Yellow triangle indicates"), 496, 424);
    Label11 = PlaceLabel(client_, QStringLiteral("the reaction time."), 496, 440);

    MemoData = new LogMemo(client_);
    MemoData->setObjectName(QStringLiteral("MemoData"));
    MemoData->setGeometry(24, 464, 593, 81);
    MemoData->setPlainText(QStringLiteral("MemoData"));
    // Fixed pitch keeps the columns of the log lines under each other.
    QFont logFont(QStringLiteral("Liberation Mono"));
    logFont.setStyleHint(QFont::TypeWriter);
    logFont.setPointSize(7);
    MemoData->setFont(logFont);

    const QList<QWidget*> tabOrder{ButtonBegin, MemoData, EditAcrit, EditA1, EditA0, EditC1,
                                   EditC0, EditM, EditY0, BitBtn1, CheckBox1};
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ButtonBegin->setFocus();

    // Connected last, so nothing done to the controls while they are built starts a command.
    connect(ButtonBegin, &QPushButton::clicked, this, [this] { runHandler([this] { ButtonBeginClick(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { runHandler([this] { BitBtn1Click(); }); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { runHandler([this] { CheckBox1Click(); }); });
}

void TForm1::buildCharts()
{
    Chart2 = new Chart(QStringLiteral("Reaction Time Plot"), QStringLiteral("Reaction number"),
                       QStringLiteral("Reaction time"), {QCPRange(0, 26), QCPRange(0, 25)}, client_);
    Chart2->setGeometry(24, 60, 593, 153);
    Chart1 = new Chart(QStringLiteral("Inhibition Plot"), QStringLiteral("Time"), QStringLiteral("Inhibition"),
                       {QCPRange(0, 25), QCPRange(0, 840)}, client_);
    Chart1->setGeometry(24, 264, 593, 145);

    // An index counts within its own chart, so it means something only together with the chart
    // that seriesPlace returns. The order of the calls is the drawing order: Series4's line lies
    // over Series2's circles.
    const auto add = [this](Series series, Chart* chart, const SeriesStyle& style) {
        seriesIndex_[static_cast<std::size_t>(series)] = chart->addSeries(style);
    };
    using enum QCPScatterStyle::ScatterShape;
    add(Series::Series1, Chart1, {Blue, true, {}});
    // The empty last value is an invalid fill colour, which gives the marker the colour of its
    // series.
    add(Series::Series3, Chart1, {Yellow, true, {ssTriangleInverted, 4, {}}});
    add(Series::Series5, Chart1, {Red, false, {ssTriangle, 4, {}}});
    add(Series::Series6, Chart1, {Green, false, {ssTriangle, 4, {}}});
    add(Series::Series2, Chart2, {Blue, true, {ssCircle, 3, LightYellow}});
    add(Series::Series4, Chart2, {Red, true, {}});
}

std::pair<Chart*, int> TForm1::seriesPlace(Series series) const
{
    // This list must match the charts chosen in buildCharts: a series added to Chart1 but not
    // named here would be looked up in Chart2, with an index that belongs to Chart1.
    const bool inhibition = series == Series::Series1 || series == Series::Series3 || series == Series::Series5
        || series == Series::Series6;
    return {inhibition ? Chart1 : Chart2, seriesIndex_[static_cast<std::size_t>(series)]};
}

void TForm1::changeEvent(QEvent* event)
{
    // The focus mark shows from the first activation, not only after the first Tab; activating
    // the window clears the mark's switch, so it is set after.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
        activated_ = true;
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget())
            focused->update();
    }
    if (event->type() == QEvent::LocaleChange)
        readDecimalSeparator();
    QWidget::changeEvent(event);
}

void TForm1::readDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    // Takes the first character only, which is two QChars when it is a surrogate pair. The string
    // passed on is UTF-8, so even a single QChar may become several bytes: U+066B becomes two. An
    // empty separator becomes a full stop.
    const qsizetype length = !point.isEmpty() && point.front().isHighSurrogate() ? 2 : 1;
    simulation_.SetDecimalSeparator(point.isEmpty() ? std::string(".") : point.left(length).toStdString());
}

// The commands start inside Qt signals, and Qt does not support exceptions passing through its
// event loop, so standard exceptions stop here. A failed command is not rolled back: what it
// changed before the failure remains.
void TForm1::runHandler(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& failure) {
        showChanges(); // what the command drew before failing stays in view behind the box
        dialogs_->failure(this, QString::fromStdString(FailureBoxText(failure.what())));
        return;
    }
    showChanges();
}

void TForm1::showChanges()
{
    // The log text changes at once, while the charts only ask for a redraw at the next pass of the
    // event loop; a modal box runs such a loop, so they are redrawn behind it.
    MemoData->flush();
    Chart1->refresh();
    Chart2->refresh();
}

void TForm1::FormCreate()
{
    simulation_.FormCreate(SeedFromClock());
}

void TForm1::ButtonBeginClick()
{
    simulation_.ButtonBeginClick();
}

void TForm1::BitBtn1Click()
{
    simulation_.BitBtn1Click();
}

void TForm1::CheckBox1Click()
{
    simulation_.CheckBox1Click(CheckBox1->isChecked());
}

QLineEdit* TForm1::box(EditBox which) const
{
    switch (which) {
    case EditBox::EditAcrit: return EditAcrit;
    case EditBox::EditA1: return EditA1;
    case EditBox::EditA0: return EditA0;
    case EditBox::EditC1: return EditC1;
    case EditBox::EditC0: return EditC0;
    case EditBox::EditM: return EditM;
    case EditBox::EditY0: return EditY0;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new box lacks its case.
    return EditAcrit;
}

std::string TForm1::ReadBox(EditBox which) const
{
    return box(which)->text().toStdString();
}

void TForm1::FocusBox(EditBox which)
{
    QLineEdit* edit = box(which);
    edit->setFocus(Qt::OtherFocusReason);
    // With the whole text selected, the next typing replaces the old value.
    edit->selectAll();
}

void TForm1::ShowNotice(std::string_view text)
{
    // The command is still running and waits while a modal notice is open, so its lines and points
    // so far are shown first.
    showChanges();
    dialogs_->notice(this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::ClearLog()
{
    MemoData->clearLines();
}

void TForm1::AppendLog(std::string_view line)
{
    // The line waits in the memo until showChanges. When the log is full this throws, and unless
    // the caller catches it, the command ends in runHandler's failure box.
    MemoData->appendLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

bool TForm1::LogVisible() const
{
    // isVisible would be false for as long as the window itself is not shown, as during
    // FormCreate; isHidden tells only whether the memo itself was hidden.
    return !MemoData->isHidden();
}

void TForm1::SetLogVisible(bool visible)
{
    MemoData->setVisible(visible);
}

void TForm1::SetLogSwitch(bool checked)
{
    // A change of state emits toggled, so CheckBox1Click runs inside this call, under a runHandler
    // of its own that also shows the changes so far. Setting the state it already has runs
    // nothing.
    CheckBox1->setChecked(checked);
}

void TForm1::ClearSeries(Series series)
{
    const auto [chart, index] = seriesPlace(series);
    chart->clearSeries(index);
}

void TForm1::AddPoint(Series series, double x, double y)
{
    const auto [chart, index] = seriesPlace(series);
    // Points may come in any order of x, since the chart sorts each into place; the point is drawn
    // after the next showChanges.
    chart->addPoint(index, x, y);
}

void TForm1::SetAxisRange(Axis axis, double minimum, double maximum)
{
    // QCPRange swaps its ends when they come in the wrong order: 10 and 0 give the range 0 to 10.
    const QCPRange range(minimum, maximum);
    // The time axis of Chart1 has no case here, so commands leave it at the 0 to 25 set in
    // buildCharts or where the user zoomed it.
    switch (axis) {
    case Axis::InhibitionLeft: Chart1->setYRange(range); break;
    case Axis::ReactionNumberBottom: Chart2->setXRange(range); break;
    case Axis::ReactionTimeLeft: Chart2->setYRange(range); break;
    }
}

} // namespace torvale::ui
