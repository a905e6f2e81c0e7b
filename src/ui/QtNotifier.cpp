#include "ui/QtNotifier.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cstdio>
#include "ui/EStopReach.h"

namespace vorn::ui {

QtNotifier::~QtNotifier() {
  if (notice_) delete notice_;
}

void QtNotifier::messageBox(std::string_view text) {
  messages_.emplace_back(text);
  if (!interactive_) {
    std::fprintf(stderr, "vorn: %.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("vorn"),
                  QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Ok,
                  parent_ && parent_->isVisible() ? parent_.data() : nullptr);
  execKeepingEStop(box);
}

void QtNotifier::statusText(std::string_view text) {
  if (statusSink_) {
    statusSink_(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  } else {
    pendingStatus_.emplace_back(text);
  }
}

void QtNotifier::setStatusSink(std::function<void(const QString&)> sink) {
  statusSink_ = std::move(sink);
  if (!statusSink_) return;
  for (const auto& text : pendingStatus_) statusSink_(QString::fromStdString(text));
  pendingStatus_.clear();
}

QWidget* QtNotifier::makeNoticeWindow(const QString& title, const std::vector<std::string>& lines,
                                      QWidget* parent) {
  auto* window = new QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint);
  window->setWindowTitle(title);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(6);
  for (const auto& line : lines) layout->addWidget(new QLabel(QString::fromStdString(line)));
  window->adjustSize();
  return window;
}

void QtNotifier::showNotice(std::string_view title, const std::vector<std::string>& lines) {
  noticeTitle_ = std::string(title);
  noticeLines_ = lines;
  if (!interactive_) {
    std::fprintf(stderr, "vorn: %s\n", noticeTitle_.c_str());
    return;
  }
  hideNotice();
  notice_ = makeNoticeWindow(QString::fromStdString(noticeTitle_), lines);
  notice_->setAttribute(Qt::WA_DeleteOnClose);
  notice_->show();
  notice_->raise();
  // The start-up that follows keeps the event loop busy; paint the notice before it begins.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtNotifier::hideNotice() {
  if (notice_) notice_->close();
  notice_ = nullptr;
}

}  // namespace vorn::ui
