// Notifier - how the core tells the operator things outside the panel's own fields: message
// boxes, status-bar texts, the start-up notice. Dialogs in the desktop program, standard error
// headless, a recorder in tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // A modal message box with a fixed text; returns when the operator has seen it.
  virtual void messageBox(std::string_view text) = 0;
  // The main window's status-bar message pane.
  virtual void statusText(std::string_view text) = 0;
  // A modeless notice window with a title and lines, shown until hideNotice().
  virtual void showNotice(std::string_view title, const std::vector<std::string>& lines) = 0;
  virtual void hideNotice() = 0;
};

// Writes message boxes and notices to standard error; status texts are dropped unless verbose.
class StderrNotifier final : public Notifier {
 public:
  explicit StderrNotifier(bool verbose = false) : verbose_(verbose) {}
  void messageBox(std::string_view text) override;
  void statusText(std::string_view text) override;
  void showNotice(std::string_view title, const std::vector<std::string>& lines) override;
  void hideNotice() override {}

 private:
  bool verbose_;
};

// Keeps everything it is told, for tests and for front ends that show it later.
class RecordingNotifier final : public Notifier {
 public:
  void messageBox(std::string_view text) override { messages.emplace_back(text); }
  void statusText(std::string_view text) override { statusTexts.emplace_back(text); }
  void showNotice(std::string_view title, const std::vector<std::string>&) override {
    notices.emplace_back(title);
    noticeShown = true;
  }
  void hideNotice() override { noticeShown = false; }

  std::vector<std::string> messages;
  std::vector<std::string> statusTexts;
  std::vector<std::string> notices;
  bool noticeShown = false;
};

}  // namespace vorn
