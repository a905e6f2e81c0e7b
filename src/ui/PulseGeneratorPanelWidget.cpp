#include "ui/PulseGeneratorPanelWidget.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/Format.h"
#include "pulsegen/SerialPort.h"
#include "workbench/Workbench.h"

namespace vorn::ui {

namespace {

// Slide steps: fine enough that every whole hertz of a range and every 0.1 us of a width can
// be reached.
int frequencySteps(const PwmSlide& s) { return static_cast<int>(s.max - s.min); }
int widthSteps(const PwmSlide& s) { return static_cast<int>((s.max - s.min) * 10); }

QLineEdit* readout(int width = 90) {
  auto* edit = new QLineEdit;
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit->setFixedWidth(width);
  return edit;
}

void showText(QLineEdit* edit, const std::string& text) {
  QString q = qs(text);
  if (edit->text() != q) edit->setText(q);
}

QLabel* boldLabel(const QString& text) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

PulseGeneratorPanelWidget::PulseGeneratorPanelWidget(PageContext& context, QWidget* parent)
    : PulseGeneratorPanelWidget(*context.bench.pulsePage(), parent) {
  bench_ = &context.bench;
  refresh();
}

PulseGeneratorPanelWidget::PulseGeneratorPanelWidget(PulseGeneratorPanel& page, QWidget* parent) : Page(parent), page_(page) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(16);

  auto* rangesBox = new QGroupBox("Frequency ranges");
  auto* grid = new QGridLayout(rangesBox);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(4);
  for (int r = 0; r < 4; ++r) {
    const PwmRange& range = page_.model.ranges[static_cast<size_t>(r)];
    RangeControls& c = ranges[static_cast<size_t>(r)];
    const int row = r * 3;
    c.frequencyCaption = boldLabel(qs(range.frequency.caption));
    grid->addWidget(c.frequencyCaption, row, 0, 1, 2);
    c.widthCaption = new QLabel(qs(range.pulseWidth.caption));
    grid->addWidget(c.widthCaption, row, 2, 1, 2);
    c.frequency = new RangeSlide(Qt::Horizontal, range.frequency.min, range.frequency.max,
                                 frequencySteps(range.frequency));
    c.frequency->setObjectName(QString("frequency%1").arg(r + 1));
    c.frequency->setMinimumWidth(240);
    c.frequencyValue = readout();
    c.pulseWidth = new RangeSlide(Qt::Horizontal, range.pulseWidth.min, range.pulseWidth.max,
                                  widthSteps(range.pulseWidth));
    c.pulseWidth->setObjectName(QString("pulseWidth%1").arg(r + 1));
    c.pulseWidth->setMinimumWidth(200);
    c.pulseWidthValue = readout(70);
    grid->addWidget(c.frequency, row + 1, 0);
    grid->addWidget(c.frequencyValue, row + 1, 1);
    grid->addWidget(c.pulseWidth, row + 1, 2);
    grid->addWidget(c.pulseWidthValue, row + 1, 3);
    grid->setRowMinimumHeight(row + 2, 10);
    const int number = r + 1;
    connect(c.frequency, &RangeSlide::moved, this, [this, number](double hz) {
      page_.frequencyChanged(number, hz);
      refresh();
    });
    connect(c.pulseWidth, &RangeSlide::moved, this, [this, number](double us) {
      page_.pulseWidthChanged(number, us);
      refresh();
    });
  }
  auto* left = new QVBoxLayout;
  left->addWidget(rangesBox);
  left->addStretch();
  layout->addLayout(left, 3);

  auto* side = new QVBoxLayout;
  side->setSpacing(12);
  auto* readouts = new QGroupBox("Pulse generator");
  auto* form = new QGridLayout(readouts);
  frequency = readout(110);
  period = readout(110);
  pulseWidth = readout(110);
  dutyCycle = readout(110);
  const std::array<std::pair<const char*, QLineEdit*>, 4> rows{
      {{"Frequency", frequency}, {"Period", period}, {"Pulse Width", pulseWidth}, {"Duty Cycle", dutyCycle}}};
  const std::array<const char*, 4> units{"Hz", "uS", "uS", "%"};
  for (int i = 0; i < 4; ++i) {
    form->addWidget(new QLabel(rows[static_cast<size_t>(i)].first), i, 0);
    form->addWidget(rows[static_cast<size_t>(i)].second, i, 1);
    form->addWidget(new QLabel(units[static_cast<size_t>(i)]), i, 2);
  }
  side->addWidget(readouts);

  auto* powerBox = new QGroupBox("Laser power");
  auto* powerLayout = new QGridLayout(powerBox);
  powerCaption = boldLabel("");
  power = new RangeSlide(Qt::Horizontal, page_.model.power.min, page_.model.power.max, 1000);
  power->setEnabled(false);  // it shows the estimate; nothing sets it here
  powerLayout->addWidget(powerCaption, 0, 0);
  powerLayout->addWidget(power, 1, 0);
  pwModCaption = new QLabel;
  pwModCaption->setAlignment(Qt::AlignCenter);
  pwMod = new QDial;
  pwMod->setRange(static_cast<int>(page_.model.pwModKnob.min * 10),
                  static_cast<int>(page_.model.pwModKnob.max * 10));
  pwMod->setNotchesVisible(true);
  pwMod->setNotchTarget(5);
  pwMod->setFixedSize(90, 90);
  // Every change of the knob's value, dragged, clicked, wheeled or keyed; refresh() shows
  // the model's value with signals blocked.
  connect(pwMod, &QDial::valueChanged, this, [this](int v) {
    page_.pwModChanged(v / 10.0);
    refresh();
  });
  powerLayout->addWidget(pwMod, 0, 1, 2, 1, Qt::AlignCenter);
  powerLayout->addWidget(pwModCaption, 2, 1);
  side->addWidget(powerBox);

  auto* activeBox = new QGroupBox("Active Range");
  auto* activeLayout = new QHBoxLayout(activeBox);
  auto* group = new QButtonGroup(this);
  for (int r = 0; r < 4; ++r) {
    auto* radio = new QRadioButton(QString::number(r + 1));
    activeRange[static_cast<size_t>(r)] = radio;
    group->addButton(radio, r + 1);
    activeLayout->addWidget(radio);
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int id) {
    page_.activeRangeChanged(id);
    refresh();
  });
  side->addWidget(activeBox);

  realTimeDcb = new QCheckBox("Real time  dcb commanding");
  connect(realTimeDcb, &QCheckBox::toggled, this, [this](bool on) {
    page_.model.realTimeDcbCommanding = on;
  });
  side->addWidget(realTimeDcb);
  portLine = new QLabel;
  portLine->setObjectName("pulsePortLine");
  portLine->setWordWrap(true);
  side->addWidget(portLine);
  side->addStretch();
  layout->addLayout(side, 2);
  refresh();
}

void PulseGeneratorPanelWidget::refresh() {
  const PwmPageModel& m = page_.model;
  for (size_t r = 0; r < 4; ++r) {
    RangeControls& c = ranges[r];
    c.frequency->display(m.ranges[r].frequency.value);
    c.pulseWidth->display(m.ranges[r].pulseWidth.value);
    showText(c.frequencyValue, format("%.0f", m.ranges[r].frequency.value));
    showText(c.pulseWidthValue, format("%.1f", m.ranges[r].pulseWidth.value));
    const bool active = static_cast<int>(r) + 1 == m.activeRange;
    c.frequencyCaption->setStyleSheet(active ? "QLabel { color: #0050c0; }" : "");
  }
  showText(frequency, format("%.0f", m.frequencyHz));
  showText(period, format("%.1f", m.periodUs));
  showText(pulseWidth, format("%.1f", m.pulseWidthUs));
  showText(dutyCycle, format("%.2f", m.dutyCyclePercent));
  powerCaption->setText(qs(m.power.caption));
  power->display(m.power.value);
  pwModCaption->setText(qs(m.pwModKnob.caption));
  if (!pwMod->isSliderDown()) {
    QSignalBlocker block(pwMod);
    pwMod->setValue(static_cast<int>(m.pwModKnob.value * 10));
  }
  if (m.activeRange >= 1 && m.activeRange <= 4) {
    activeRange[static_cast<size_t>(m.activeRange - 1)]->setChecked(true);
  }
  const QString port = qs(pulsePortSummary(bench_ ? bench_->pulsePort() : nullptr));
  if (portLine->text() != port) portLine->setText(port);
  if (realTimeDcb->isChecked() != m.realTimeDcbCommanding) {
    QSignalBlocker block(realTimeDcb);
    realTimeDcb->setChecked(m.realTimeDcbCommanding);
  }
}

}  // namespace vorn::ui
