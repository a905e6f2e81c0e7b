// PageSet - the control panel's tabbed page set: ten pages in a fixed tab order, each built
// by its own class from the running session. A page that is not part of this build shows its
// title in its place; making it real is one line in the table of PageSet.cpp.
#pragma once

#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <vector>

namespace vorn {
class Session;
class MotionPages;
class Workbench;
}

namespace vorn::ui {

class QtNotifier;

// What every page receives: the running session (document, panel, command log) and the
// behaviour objects that several pages share.
struct PageContext {
  Workbench& bench;     // every page's behaviour: runner, program, tool path, system, pulse page
  Session& session;     // document, command log, panel
  MotionPages& motion;  // jog page, laser path page, motion options
  QtNotifier& notifier;
};

// A page of the set. refresh() runs after every status tick and after operator events, and
// shows the page's model; pageShown() tells the page it came to the front or left it.
class Page : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void refresh() {}
  virtual void pageShown(bool /*front*/) {}
};

// A page drawn by any widget class with a refresh() that shows its model.
class HostedPage : public Page {
  Q_OBJECT
 public:
  HostedPage(QWidget* content, std::function<void()> refresh);
  void refresh() override { refresh_(); }

 private:
  std::function<void()> refresh_;
};

template <class Widget>
Page* hosted(Widget* content) {
  return new HostedPage(content, [content] { content->refresh(); });
}

struct PageEntry {
  QString title;      // the tab's text
  const char* name;   // the page's class, for screenshots and tests
  std::function<Page*(PageContext&)> make;  // empty: not part of this build yet
};

// The ten pages in tab order.
const std::vector<PageEntry>& pageTable();

// The placeholder of a page that another module provides: it shows the page's title.
class PendingPage : public Page {
  Q_OBJECT
 public:
  explicit PendingPage(const QString& title, QWidget* parent = nullptr);
};

class PageSet : public QTabWidget {
  Q_OBJECT
 public:
  PageSet(PageContext context, QWidget* parent = nullptr);
  void refresh();
  Page* page(int index) const { return pages_.at(index); }
  // Brings `page` to the front.
  void showPage(const Page* page);
  // The page built by class `name` ("System", ...), or null.
  Page* pageNamed(const char* name) const;
  int pageCount() const { return static_cast<int>(pages_.size()); }

 private:
  PageContext context_;
  std::vector<Page*> pages_;
  int front_ = -1;
};

}  // namespace vorn::ui
