#pragma once
// What the benchmarks of the real window share: a message box seam that
// counts instead of showing, and a main that runs them under a QApplication.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/ui/MessageBoxes.h"

namespace vt::bench {

class CountingBoxes : public ui::MessageBoxes {
public:
    ui::BoxAnswer show(const ui::BoxRequest&) override {
        ++count;
        return ui::BoxAnswer::Ok;
    }
    int count = 0;
};

// Google Benchmark's main with one QApplication (offscreen unless the
// environment names a platform).
inline int RunWindowBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vt::bench
