#pragma once

#include "Dialogs.h"
#include "Simulation.h"
#include "WindowPort.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace torvale::ui {

class Chart;
class LogMemo;

// The main window: the parameter boxes, the commands, the log box and the two charts. It
// owns the simulation and translates its events into the simulation's commands.
class TForm1 : public QWidget, private WindowPort {
    Q_OBJECT
public:
    explicit TForm1(std::unique_ptr<Dialogs> dialogs = std::make_unique<ModalDialogs>(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, by their names.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* EditAcrit = nullptr;
    QLineEdit* EditA1 = nullptr;
    QLineEdit* EditA0 = nullptr;
    QLineEdit* EditC1 = nullptr;
    QLineEdit* EditC0 = nullptr;
    QLineEdit* EditM = nullptr;
    QLineEdit* EditY0 = nullptr;
    Chart* Chart1 = nullptr; // Inhibition Plot
    Chart* Chart2 = nullptr; // Reaction Time Plot
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* ButtonBegin = nullptr;
    LogMemo* MemoData = nullptr;

    Simulation& simulation() { return simulation_; }
    QWidget* clientArea() const { return client_; }
    // The chart and series index behind a series name.
    std::pair<Chart*, int> seriesPlace(Series series) const;

    // The room the controls take, with the margin below the log box on the right as well: at
    // design size only the vertical scroll bar is needed.
    static constexpr QSize ContentSize{625, 553};

protected:
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void ButtonBeginClick();
    void BitBtn1Click();
    void CheckBox1Click();

    void buildControls();
    void buildCharts();
    void readDecimalSeparator();
    // Runs a command to its end; a failure inside it is shown in the failure box.
    void runHandler(const std::function<void()>& command);
    // Shows the log lines and chart points added so far.
    void showChanges();
    QLineEdit* box(EditBox which) const;

    // WindowPort
    std::string ReadBox(EditBox box) const override;
    void FocusBox(EditBox box) override;
    void ShowNotice(std::string_view text) override;
    void ClearLog() override;
    void AppendLog(std::string_view line) override;
    bool LogVisible() const override;
    void SetLogVisible(bool visible) override;
    void SetLogSwitch(bool checked) override;
    void ClearSeries(Series series) override;
    void AddPoint(Series series, double x, double y) override;
    void SetAxisRange(Axis axis, double minimum, double maximum) override;

    std::unique_ptr<Dialogs> dialogs_;
    Simulation simulation_{*this};
    QScrollArea* scrollArea_ = nullptr;
    QWidget* client_ = nullptr;
    std::array<int, 6> seriesIndex_{};
    bool activated_ = false;
};

} // namespace torvale::ui
