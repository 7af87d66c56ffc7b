// The window as a user drives it, offscreen: a Start click with the redraw that follows it.
#include "Chart.h"
#include "MainTorvale.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <memory>

namespace torvale::ui {
namespace {

class SilentDialogs : public Dialogs {
public:
    void notice(QWidget*, const QString&) override {}
    void failure(QWidget*, const QString&) override {}
};

std::unique_ptr<TForm1> OpenWindow()
{
    auto form = std::make_unique<TForm1>(std::make_unique<SilentDialogs>());
    form->simulation().Generator().Seed(1);
    form->resize(1280, 800);
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// The click, then the event-loop pass in which the charts and the log box are drawn.
void ClickStart(TForm1& form)
{
    form.ButtonBegin->click();
    form.Chart1->replot(QCustomPlot::rpImmediateRefresh);
    form.Chart2->replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
}

void BM_StartClick(benchmark::State& state)
{
    const auto form = OpenWindow();
    for (auto _ : state) {
        form->BitBtn1->click(); // keep the series short: a typical early reaction
        ClickStart(*form);
    }
}
BENCHMARK(BM_StartClick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StartClickAfter10000Reactions(benchmark::State& state)
{
    const auto form = OpenWindow();
    for (int i = 0; i < 10000; ++i)
        form->ButtonBegin->click();
    QCoreApplication::processEvents();
    for (auto _ : state)
        ClickStart(*form);
}
BENCHMARK(BM_StartClickAfter10000Reactions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RunawayTrialToTheLogCapacity(benchmark::State& state)
{
    const auto form = OpenWindow();
    form->EditC1->setText("1e300");
    for (auto _ : state)
        ClickStart(*form);
}
BENCHMARK(BM_RunawayTrialToTheLogCapacity)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace torvale::ui

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
