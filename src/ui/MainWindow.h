// MainWindow - the main window: menus and shortcuts, the status bar with its message pane and
// indicators, the About box, the recent-file list, and opening and dropping files (each kind
// on its page, settings files into the document) and saving settings files. The control panel
// (ControlPanelWidget) fills it.
#pragma once

#include <QAction>
#include <QMimeData>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <array>
#include <functional>

namespace vorn {
class Session;
class MotionPages;
class Workbench;
}

namespace vorn::ui {

class ControlPanelWidget;
class MotorPageDialog;
class KeyboardJog;
class MotionOptionsWindow;
class QtNotifier;

// The user's profile: per-user settings such as the recent files and the pulse generator's port.
QSettings userProfile();

// The four most recent files (programs, drawings, pictures, settings), kept in the user's
// profile.
class RecentFiles {
 public:
  static constexpr int kSize = 4;
  QStringList load() const;
  void add(const QString& path);
};

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  // `guide`: the bundled user guide the web button opens.
  AboutDialog(const QString& guide, QWidget* parent = nullptr);
  QPushButton* webButton;

 private:
  QString guide_;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `controllerDescription`: what the panel talks to ("simulated controller", ...), shown in
  // the caption and the status bar.
  MainWindow(Workbench& bench, QtNotifier& notifier, const QString& controllerDescription,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  ControlPanelWidget* panel() const { return panel_; }
  MotorPageDialog* motorDialog() const { return motor_; }
  MotionOptionsWindow* optionsWindow() const { return options_; }

  // File commands: open a file on the page it belongs to (FileRouting), bringing that page to
  // the front; a file of no known kind is refused with the reason on the status bar. Read a
  // settings file into the document; write the settings to a file.
  bool openFile(const QString& path);
  // Each file on its page, in order, so the last one's page is in front. True when all opened.
  bool openFiles(const QStringList& paths);
  bool openSettings(const QString& path);
  bool saveSettings(const QString& path);
  // Opens the local files of a drop the way openFiles does.
  bool openDropped(const QMimeData& data);
  // File > Open...: the file dialog's choice (empty: cancelled), read as settings when the
  // operator chose the settings filter. A dialog unless replaced.
  struct FileChoice {
    FileChoice(QString path = {}, bool asSettings = false)
        : path(std::move(path)), asSettings(asSettings) {}
    QString path;
    bool asSettings;
  };
  std::function<FileChoice()> chooseFileToOpen;
  void showAbout();
  // Help > Operator's guide: the guide shipped with the program, opened from the disk. The
  // opener is the desktop's unless replaced; false when there is no guide or it cannot open.
  bool showGuide();
  std::function<bool(const QUrl&)> openLocalUrl;
  // Escape: pauses a running program; starts nothing. True when it paused.
  bool pauseRun();
  void updateCaption();
  void setStatusMessage(const QString& text);
  QString statusMessage() const { return message_->text(); }
  // The bundled user guide (in the data folder, or the source tree's docs folder).
  static QString userGuidePath(const std::string& dataDir);

  QAction* openAction;
  QAction* pauseAction;
  QAction* loggingAction;
  QAction* motorsAction;
  QAction* guideAction;
  QAction* aboutAction;
  QAction* exitAction;
  std::array<QAction*, RecentFiles::kSize> recentActions{};

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildMenus();
  void buildStatusBar();
  void refreshRecentFiles();
  void refreshIndicators();
  void openDialog();
  void saveDialog();

  Session& session_;
  QtNotifier& notifier_;
  Workbench& bench_;
  MotionPages& motion_;
  QString controller_;
  ControlPanelWidget* panel_;
  KeyboardJog* keyboardJog_ = nullptr;
  MotorPageDialog* motor_;
  MotionOptionsWindow* options_;
  RecentFiles recent_;
  QLabel* message_;
  QLabel* controllerPane_;
  std::array<QLabel*, 3> locks_{};
};

}  // namespace vorn::ui
