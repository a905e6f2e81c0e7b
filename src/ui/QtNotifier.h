// QtNotifier - the desktop program's way of telling the operator things outside the panel:
// real message boxes, the status bar's message pane, and the start-up notice as a small
// modeless window. On a run without a display (offscreen platform, screenshots) message boxes
// cannot wait for anyone, so they go to standard error instead and are kept for inspection.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/Notifier.h"

namespace vorn::ui {

class QtNotifier final : public Notifier {
 public:
  // `interactive` false: message boxes and notices are written to standard error.
  explicit QtNotifier(bool interactive) : interactive_(interactive) {}
  ~QtNotifier() override;

  void messageBox(std::string_view text) override;
  void statusText(std::string_view text) override;
  void showNotice(std::string_view title, const std::vector<std::string>& lines) override;
  void hideNotice() override;

  // Whether message boxes open as dialogs on the screen.
  bool interactive() const { return interactive_; }
  // The window message boxes are centred on.
  void setParentWindow(QWidget* window) { parent_ = window; }
  // Where status texts go (the main frame's message pane); kept until then.
  void setStatusSink(std::function<void(const QString&)> sink);

  // Everything told so far, newest last.
  const std::vector<std::string>& messages() const { return messages_; }
  const std::string& lastNoticeTitle() const { return noticeTitle_; }
  const std::vector<std::string>& lastNoticeLines() const { return noticeLines_; }

  // Builds the notice window and a message box without showing them (for screenshots).
  static QWidget* makeNoticeWindow(const QString& title, const std::vector<std::string>& lines,
                                   QWidget* parent = nullptr);

 private:
  bool interactive_;
  QPointer<QWidget> parent_;
  QPointer<QWidget> notice_;
  std::function<void(const QString&)> statusSink_;
  std::vector<std::string> messages_;
  std::vector<std::string> pendingStatus_;
  std::string noticeTitle_;
  std::vector<std::string> noticeLines_;
};

}  // namespace vorn::ui
