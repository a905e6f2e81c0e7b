#include "ui/DesktopApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/Session.h"
#include "pulsegen/SerialPort.h"
#include "sim/SimController.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/Controllers.h"
#include "ui/MotionPagesUi.h"
#include "ui/QtPageTimers.h"
#include "workbench/Workbench.h"
#include "core/Clock.h"
#include "ui/MainWindow.h"
#include "ui/CommunicationsDialog.h"
#include "ui/MotorPageDialog.h"
#include "ui/ControlPanelWidget.h"
#include "ui/MotionOptionsWindow.h"
#include "ui/QtNotifier.h"
#include "ui/RememberedChoices.h"

namespace vorn::ui {

const char* desktopUsage() {
  return "usage: vorn [--controller sim|none|tcp://HOST[:PORT]] [--transcript FILE]\n"
         "            [--settings FILE] [--log-dir DIR] [--data-dir DIR] [--screenshots DIR]\n"
         "            [--pulse-port DEVICE|none] [--burn FILE.png] [--burn-dpi N] [FILE...]\n";
}

std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args,
                                                  std::string& error) {
  // Qt's own options (-style, -platform ...) pass through to QApplication untouched.
  std::vector<std::string> rest;
  DesktopOptions options;
  for (const std::string& arg : args) {
    if (arg == "-h") options.help = true;
    else rest.push_back(arg);
  }
  const CommandLineArgs read(rest, {"help"}, /*passSingleDash=*/true);
  options.help = options.help || read.has("help");
  error = readMachineOptions(read, options);
  if (error.empty()) {
    if (auto shots = read.value("screenshots")) {
      if (shots->empty()) error = "--screenshots needs a value";
      options.screenshots = *shots;
    }
  }
  if (error.empty()) {
    std::vector<std::string> known = machineOptionNames();
    known.insert(known.end(), {"screenshots", "help"});
    if (auto unknown = read.unknown(known); !unknown.empty()) {
      error = "unknown option " + unknown.front();
    }
    options.files = read.positional();
  }
  if (!error.empty()) return std::nullopt;
  return options;
}

// ---------------------------------------------------------------------------------------------

DesktopApp::DesktopApp(DesktopOptions options, bool interactive)
    : options_(std::move(options)), notifier_(std::make_unique<QtNotifier>(interactive)) {
  deviceExists = [](const std::string& device) {
    return QFileInfo::exists(QString::fromStdString(device));
  };
}

DesktopApp::~DesktopApp() {
  exitInstance();
  frame_.reset();
  bench_.reset();
  dropTranscript(transcript_);  // one the start-up never got to finish
  timers_.reset();
}

Session& DesktopApp::session() { return bench_->session(); }

void DesktopApp::useController(std::unique_ptr<DmcLibrary> library, std::string description) {
  givenLibrary_ = std::move(library);
  description_ = std::move(description);
}

bool DesktopApp::initInstance() {
  paths_ = options_.paths();
  // The settings file's folder may not exist on a first run.
  QDir().mkpath(QFileInfo(QString::fromStdString(paths_.settingsFile)).absolutePath());

  auto clock = std::make_unique<SystemClock>();
  std::unique_ptr<DmcLibrary> library = std::move(givenLibrary_);
  if (!library) {
    // The simulated machine is built like the one the settings file describes.
    ControllerSetup setup = makeController(options_.controller, *clock,
                                           settingsForSimulator(paths_.settingsFile),
                                           options_.transcript);
    if (!setup.error.empty()) {
      std::fprintf(stderr, "vorn: %s\n", setup.error.c_str());
      // A network controller that cannot be reached is like a missing card: the start-up says
      // so and the panel runs without it. Anything else (the transcript) stops the start.
      if (options_.controller.rfind("tcp://", 0) != 0) return false;
      setup.description = "no controller";
    }
    simulator_ = setup.simulator;
    library = std::move(setup.library);
    description_ = setup.description;
    transcript_ = std::move(setup);
    if (!description_.empty()) description_[0] = static_cast<char>(std::toupper(description_[0]));
  }

  // The document's and the panel's start-up come first; the pages are built on the started
  // session, as the panel's start-up builds its page set.
  timers_ = std::make_unique<QtPageTimers>();
  WorkbenchOptions benchOptions;
  // --pulse-port wins over VORN_PULSE_PORT, which wins over the port chosen last under
  // Configure -> Communications. "none" runs without the pulse generator's port, yet keeps its
  // worker, so that the dialog can choose a port later.
  std::string remembered = rememberedPulsePort();
  std::string port = choosePulsePortOverride(
      options_.pulsePort.empty() ? std::nullopt : std::optional<std::string>(options_.pulsePort),
      remembered.empty() ? std::nullopt : std::optional<std::string>(remembered));
  // Nothing chosen: the standard port when this computer has one, else none; either way
  // quietly, the pulse generator page says which. An error is for a port the operator chose.
  benchOptions.pulsePortChosen = !port.empty();
  port = startPulsePort(port, kPulseGeneratorPort, deviceExists);
  benchOptions.openPulsePort = true;
  benchOptions.pulsePort = port;
  bench_ = std::make_unique<Workbench>(std::move(clock), std::move(library), *notifier_, paths_,
                                       *timers_, benchOptions);
  bench_->startUp();
  // A controller elsewhere keeps its own pace: a job on it is held to its bound.
  bench_->estimates()->jobBound.enabled = options_.controller.rfind("tcp://", 0) == 0;
  frame_ = std::make_unique<MainWindow>(*bench_, *notifier_,
                                        QString::fromStdString(description_));
  installMotionUi(*bench_->motion(), frame_.get());

  ControlPanelWidget* panel = frame_->panel();
  panel->refresh();
  frame_->motorDialog()->refresh();
  if (session().panel.timerRunning()) panel->startTimer100();

  // The operator's choices of the last run; the window where it was left, or a form that fits
  // a 1366 x 768 screen (on a smaller one as large as it may).
  QSettings profile = userProfile();
  const bool placed = restoreChoices(profile, *bench_, *frame_);
  panel->refresh();
  if (!placed) {
    QSize size = QSize(1280, 700).expandedTo(frame_->minimumSizeHint());
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::platformName() != "offscreen") {
      size = size.boundedTo(screen->availableGeometry().size());
    }
    frame_->resize(size);
  }
  frame_->show();
  // Each file on its page, the last in front; one that cannot be opened is said on the status
  // bar and on standard error (whoever typed the command may be looking there).
  for (const std::string& file : options_.files) {
    if (!frame_->openFile(QString::fromStdString(file))) {
      std::fprintf(stderr, "vorn: %s\n", qPrintable(frame_->statusMessage()));
    }
  }
  return true;
}

bool DesktopApp::exitInstance() {
  if (exited_ || !bench_) return true;
  exited_ = true;
  if (frame_) frame_->panel()->statusTimer().stop();
  bool ok = true;
  if (!options_.burn.empty()) {
    ok = simulator_ && simulator_->renderBurn(options_.burn, options_.burnDpi);
    if (!ok) std::fprintf(stderr, "vorn: cannot write the burn picture '%s'\n", options_.burn.c_str());
  }
  if (frame_) {
    QSettings profile = userProfile();
    rememberChoices(profile, *bench_, *frame_);
  }
  bench_->close();
  if (!finishTranscript(transcript_)) {
    std::fprintf(stderr, "vorn: writing the transcript '%s' failed; it was not replaced\n",
                 options_.transcript.c_str());
    ok = false;
  }
  return ok;
}

namespace {
bool saveGrab(QWidget* widget, const QString& file, std::vector<QString>& written) {
  QApplication::processEvents();
  QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(file, "PNG")) {
    std::fprintf(stderr, "vorn: could not write %s\n", qPrintable(file));
    return false;
  }
  written.push_back(file);
  return true;
}

QString slug(QString text) {
  text = text.trimmed().toLower();
  text.replace(QRegularExpression("[^a-z0-9]+"), "-");
  return text;
}
}  // namespace

std::vector<QString> DesktopApp::saveScreenshots(const QString& folder) {
  std::vector<QString> written;
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "vorn: cannot create %s\n", qPrintable(folder));
    return written;
  }
  QDir dir(folder);
  MainWindow& frame = *frame_;
  ControlPanelWidget* panel = frame.panel();
  PageSet* pages = panel->pages();
  int front = pages->currentIndex();
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    panel->beat();
    QString file = dir.filePath(
        QString("main-%1-%2.png").arg(i + 1, 2, 10, QChar('0')).arg(slug(pages->tabText(i))));
    if (!saveGrab(&frame, file, written)) return {};
  }
  pages->setCurrentIndex(front);

  MotorPageDialog* motor = frame.motorDialog();
  motor->refresh();
  motor->showAtOrigin();
  bool ok = saveGrab(motor, dir.filePath("dialog-motor-config.png"), written);
  motor->hide();

  MotionOptionsWindow* options = frame.optionsWindow();
  options->refresh();
  options->showAt100();
  ok = ok && saveGrab(options, dir.filePath("dialog-motion-options.png"), written);
  options->hide();

  AboutDialog about(MainWindow::userGuidePath(session().doc.paths().dataDir), &frame);
  about.show();
  ok = ok && saveGrab(&about, dir.filePath("dialog-about.png"), written);
  about.hide();

  // A message box as the core shows them, with the last message it told (or a fault's).
  const auto& messages = notifier_->messages();
  QString text = messages.empty()
                     ? QString("E-Stop event generated from Galil DMC controller")
                     : QString::fromStdString(messages.back());
  QMessageBox box(QMessageBox::Warning, "vorn", text, QMessageBox::Ok, &frame);
  box.show();
  ok = ok && saveGrab(&box, dir.filePath("dialog-message-box.png"), written);
  box.hide();

  std::unique_ptr<QWidget> notice(QtNotifier::makeNoticeWindow(
      QString::fromStdString(notifier_->lastNoticeTitle()), notifier_->lastNoticeLines()));
  notice->show();
  ok = ok && saveGrab(notice.get(), dir.filePath("dialog-start-up-notice.png"), written);
  notice->hide();
  if (!ok) return {};
  return written;
}

}  // namespace vorn::ui

namespace {
// Set by SIGINT, SIGTERM, SIGHUP (the terminal or session closed) or SIGQUIT: the program closes as if the window were closed, so the settings
// are written and the controller link is closed properly.
volatile std::sig_atomic_t quitRequested = 0;
extern "C" void requestQuit(int) { quitRequested = 1; }
}  // namespace

int runDesktop(int argc, char** argv) {
  using namespace vorn::ui;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<DesktopOptions> options = parseDesktopOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "vorn: %s\n%s", error.c_str(), desktopUsage());
    return 2;
  }
  if (options->help) {
    std::printf("%s", desktopUsage());
    return 0;
  }
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!env("QT_QPA_PLATFORM") && !env("DISPLAY") && !env("WAYLAND_DISPLAY")) {
    if (options->screenshots.empty()) {
      std::fprintf(stderr,
                   "vorn: no display to open the window on; the sub-commands (vorn --help) "
                   "run without one\n");
      return 2;
    }
    // Pictures need no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("vorn");
  QApplication::setApplicationDisplayName("vorn");
  QApplication::setStyle(QStyleFactory::create("Fusion"));

  QString platform = QGuiApplication::platformName();
  bool headless = platform == "offscreen" || platform == "minimal";
  bool interactive = !headless && options->screenshots.empty();

  DesktopApp vorn(*options, interactive);
  if (!vorn.initInstance()) return 2;

  if (!options->screenshots.empty()) {
    std::vector<QString> files = vorn.saveScreenshots(QString::fromStdString(options->screenshots));
    for (const QString& file : files) std::printf("%s\n", qPrintable(file));
    const bool burnt = vorn.exitInstance();
    return files.empty() || !burnt ? 1 : 0;
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, requestQuit);
  // A terminal that went away must not end the program in the middle of its stop.
  std::signal(SIGPIPE, SIG_IGN);
  QTimer quitWatch;
  QObject::connect(&quitWatch, &QTimer::timeout, [] {
    if (quitRequested) QApplication::closeAllWindows();
  });
  quitWatch.start(200);
  int status = app.exec();
  if (!vorn.exitInstance() && status == 0) status = 1;
  return status;
}
