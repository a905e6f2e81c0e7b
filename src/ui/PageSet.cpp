#include "ui/PageSet.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstring>

#include "app/Session.h"
#include "motion/MotionPages.h"
#include "ui/JogPanelWidget.h"
#include "ui/LaserPathPlotWidget.h"
#include "ui/RunOptionsPageWidget.h"
#include "ui/ImportPageWidget.h"
#include "ui/RasterPageWidget.h"
#include "ui/GcodePageWidget.h"
#include "ui/PulseGeneratorPanelWidget.h"
#include "ui/ToolpathPageWidget.h"
#include "ui/LibraryPageWidget.h"
#include "ui/SystemIoPageWidget.h"

namespace vorn::ui {

namespace {
template <class PageClass>
Page* make(PageContext& context) {
  return new PageClass(context);
}
}  // namespace

// Each page's tab title, object name and maker. A maker builds the page's widget from the
// context (c.bench holds the runner, the program, the tool path and the pulse generator page).
const std::vector<PageEntry>& pageTable() {
  static const std::vector<PageEntry> table = {
      {"Laser Path ", "LaserPath", [](PageContext& c) { return hosted(new LaserPathPlotWidget(c.session.panel, c.motion.path)); }},
      {"Gcode ", "Gcode", [](PageContext& c) { return hosted(new GcodePageWidget(c.bench)); }},
      {"File import", "Import", make<ImportPageWidget>},
      {"3D Path ", "Toolpath", [](PageContext& c) { return hosted(new ToolpathPageWidget(c.bench)); }},
      {"Library of Materials", "Library", make<LibraryPageWidget>},
      {"Constraints ", "Constraints", make<RunOptionsPageWidget>},
      {" Jog  ", "Jog", [](PageContext& c) { return hosted(new JogPanelWidget(c.session.panel, c.motion.jog)); }},
      {" PWM ", "PulseGenerator", make<PulseGeneratorPanelWidget>},
      {"System", "System", make<SystemIoPageWidget>},
      {"Digitizer", "Raster", make<RasterPageWidget>},
  };
  return table;
}

HostedPage::HostedPage(QWidget* content, std::function<void()> refresh)
    : refresh_(std::move(refresh)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

PendingPage::PendingPage(const QString& title, QWidget* parent) : Page(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(title.trimmed(), this);
  QFont font = label->font();
  font.setPointSize(font.pointSize() + 8);
  font.setBold(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setEnabled(false);
  layout->addStretch();
  layout->addWidget(label);
  layout->addStretch();
}

PageSet::PageSet(PageContext context, QWidget* parent) : QTabWidget(parent), context_(context) {
  setDocumentMode(false);
  setUsesScrollButtons(true);
  for (const PageEntry& entry : pageTable()) {
    Page* page = entry.make ? entry.make(context_) : new PendingPage(entry.title);
    page->setObjectName(entry.name);
    pages_.push_back(page);
    // A page larger than the window scrolls instead of being cut off or growing the window.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QString(entry.name) + "Scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    addTab(scroll, entry.title);
  }
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    if (front_ >= 0 && front_ < pageCount()) pages_[front_]->pageShown(false);
    front_ = index;
    if (index >= 0 && index < pageCount()) pages_[index]->pageShown(true);
  });
  front_ = currentIndex();
}

void PageSet::showPage(const Page* page) {
  for (int i = 0; i < pageCount(); ++i) {
    if (pages_[static_cast<size_t>(i)] == page) setCurrentIndex(i);
  }
}

Page* PageSet::pageNamed(const char* name) const {
  for (Page* page : pages_) {
    if (page->objectName() == QLatin1String(name)) return page;
  }
  return nullptr;
}

void PageSet::refresh() {
  for (Page* page : pages_) page->refresh();
}

}  // namespace vorn::ui
