// What the rolling time display costs on a real X server, beside a bare Qt
// program that shows the same text.
//
// Two processes run side by side on one Xvfb of this program's own:
//   label    a bare Qt program: one 48 pt QLabel of the display's size and
//            font, its text set to the next frame's time 30 times a second;
//   window   Velotrak's main window over the virtual recorder (and the
//            system's ports, as the program starts), PLAY pressed: the
//            recorder's thread sends 30 fps time code, the window shows it.
// Each process measures its own CPU time (every thread, the recorder's
// included) over the same periods, in rounds, the order of the children's
// start alternating; each figure is the median over the rounds. The window
// also counts its paint events: the display's, and every other widget's
// (none is expected while only the time changes).
// Target: the window at most 1.0 times the label.
//
// Usage: bench_time_display_cpu [seconds per round, default 10] [rounds, default 3]

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BackendBench.h"
#include "Xvfb.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "recorder/VirtualRecorderBackend.h"

namespace {

using namespace std::chrono_literals;
using vt::bench::Child;
using vt::bench::Median;

// The time of frame `n` at 30 fps, as the display writes it.
QString FrameText(long n) {
    return QString::asprintf("%02ld:%02ld:%02ld.%02ld", n / 108000 % 24, n / 1800 % 60, n / 30 % 60, n % 30);
}

// Answers "measure SECONDS" with "cpu NANOS WALLNANOS CHANGES OTHERPAINTS
// DISPLAYPAINTS WINDOWTHREADNANOS" until "quit". `changes` counts what the child showed.
int Serve(QApplication& app, const std::function<long()>& changes, const std::function<long()>& otherPaints,
          const std::function<long()>& displayPaints) {
    auto command = [&](const std::string& line) {
        int seconds = 0;
        if (std::sscanf(line.c_str(), "measure %d", &seconds) != 1) {
            app.quit();
            return;
        }
        const int64_t cpu = vt::bench::ProcessCpuNanos(), wall = vt::bench::WallNanos();
        const int64_t window = vt::bench::CallingThreadCpuNanos();
        const long c = changes(), o = otherPaints(), d = displayPaints();
        QTimer::singleShot(seconds * 1000, [=, &changes, &otherPaints, &displayPaints] {
            std::printf("cpu %lld %lld %ld %ld %ld %lld\n", static_cast<long long>(vt::bench::ProcessCpuNanos() - cpu),
                        static_cast<long long>(vt::bench::WallNanos() - wall), changes() - c, otherPaints() - o,
                        displayPaints() - d, static_cast<long long>(vt::bench::CallingThreadCpuNanos() - window));
            std::fflush(stdout);
        });
    };
    return vt::bench::ServeCommands(app, command,
                                    [](const std::string& line) { return line.rfind("measure", 0) == 0; });
}

int RunLabel(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QLabel label;
    QFont font;
    font.setFamilies({"Times New Roman", "Liberation Serif", "Tinos", "serif"});
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(48);
    label.setFont(font);
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(vt::ui::Tw(4692), vt::ui::Tw(972));
    label.setText(FrameText(0));
    label.show();
    long frame = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(33);
    QObject::connect(&tick, &QTimer::timeout, [&] { label.setText(FrameText(++frame)); });
    tick.start();
    return Serve(app, [&] { return frame; }, [] { return 0L; }, [] { return 0L; });
}

// Counts paint events: the display's, and every other widget's.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QObject* display) : display_(display) {}
    long display = 0, others = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++(o == display_ ? display : others);
        return false;
    }

private:
    const QObject* display_;
};

int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    auto backend = std::make_shared<vt::recorder::VirtualRecorderBackend>(vt::midi::SystemBackend::platform());
    vt::ui::MainFrm frm(backend, boxes);
    if (!frm.Form_Load()) return 2;
    for (auto* list : {frm.w.InputDevCombo, frm.w.OutputDevCombo}) {
        const int entry = list->findText("Virtual recorder");
        if (entry < 0) return 3;
        if (list->currentIndex() != entry) list->selectFromCode(entry);
    }
    long changes = 0;
    QObject::connect(frm.w.TimeDisplay, &vt::ui::ChangeLabel::Change, [&] { ++changes; });
    PaintCounter paints(frm.w.TimeDisplay);
    // Start counting once the window has settled.
    QTimer::singleShot(500, [&] {
        app.installEventFilter(&paints);
        frm.w.Command1[0]->click();  // PLAY
    });
    return Serve(app, [&] { return changes; }, [&] { return paints.others; }, [&] { return paints.display; });
}

struct Figure {
    double percent = 0;  // of a core
    double windowThread = 0;  // of that, the thread that paints
    long changes = 0, others = 0, display = 0;
};

Figure Parse(const std::string& line) {
    long long cpu = 0, wall = 1, window = 0;
    Figure f;
    if (std::sscanf(line.c_str(), "cpu %lld %lld %ld %ld %ld %lld", &cpu, &wall, &f.changes, &f.others, &f.display,
                    &window) < 2)
        std::fprintf(stderr, "a child answered: %s", line.c_str());
    f.percent = 100.0 * static_cast<double>(cpu) / static_cast<double>(wall);
    f.windowThread = 100.0 * static_cast<double>(window) / static_cast<double>(wall);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) return RunLabel(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);

    int display = -1;
    const pid_t xvfb = vt::bench::StartXvfb(display);
    if (xvfb < 0 || display < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The window reads no configuration file but its own default.
    char dir[] = "/tmp/vt-bench-display-XXXXXX";
    if (::mkdtemp(dir) && ::chdir(dir) != 0) std::perror("chdir");
    if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", dir, 1);

    std::printf("Xvfb :%d, %d rounds of %d s; CPU time of each whole process (every thread), %% of a core\n", display,
                rounds, seconds);
    std::vector<double> labelP, windowP, ratios;
    bool quiet = true;
    for (int round = 1; round <= rounds; ++round) {
        const bool windowFirst = round % 2 == 1;
        Child first = Child::start("bench_time_display_cpu", windowFirst ? "--window" : "--label");
        Child second = Child::start("bench_time_display_cpu", windowFirst ? "--label" : "--window");
        Child& window = windowFirst ? first : second;
        Child& label = windowFirst ? second : first;
        if (window.line() != "ready\n" || label.line() != "ready\n") {
            std::fprintf(stderr, "a child did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(2s);  // both roll and have settled
        window.say("measure " + std::to_string(seconds));
        label.say("measure " + std::to_string(seconds));
        const Figure w = Parse(window.line()), l = Parse(label.line());
        window.finish();
        label.finish();
        labelP.push_back(l.percent);
        windowP.push_back(w.percent);
        ratios.push_back(w.percent / l.percent);
        quiet = quiet && w.others == 0;
        std::printf("round %d: label %.2f %% (%ld texts; its window thread %.2f), window %.2f %% (window thread "
                    "%.2f; %ld times shown, the display painted %ld times, other widgets %ld times); window / label "
                    "%.2f\n",
                    round, l.percent, l.changes, l.windowThread, w.percent, w.windowThread, w.changes, w.display,
                    w.others, ratios.back());
        std::fflush(stdout);
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    ::rmdir(dir);

    const double ratio = Median(ratios);
    std::printf("\nmedians: label %.2f %%, window %.2f %%; median of the rounds' ratios window / label %.2f\n",
                Median(labelP), Median(windowP), ratio);
    std::printf("the window at most 1.0 times the label: %s (%.2f); nothing but the display repainted: %s\n",
                ratio <= 1.0 ? "yes" : "NO", ratio, quiet ? "yes" : "NO");
    return 0;
}
