#include "ui/MotorPageDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "config/MotorPage.h"

namespace vorn::ui {

namespace {
const char* kAxisNames[4] = {"X", "Y", "Z", "A"};

QLabel* rowLabel(const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

SwitchButton* toggle(const char* on, const char* off, int width = 96) {
  auto* button = new SwitchButton(on, off);
  button->setFixedSize(width, 26);
  button->setOnColor(QColor(0x40, 0xb8, 0x50));
  button->setOffColor(QColor(0xe0, 0xa0, 0x40));
  return button;
}
}  // namespace

NumberEdit* MotorPageDialog::numberEdit(int decimals, std::function<void(float)> apply) {
  auto* edit = new NumberEdit(decimals);
  edit->setFixedWidth(104);
  connect(edit, &NumberEdit::edited, this, [this, apply](double v) {
    apply(static_cast<float>(v));
    changed();
  });
  return edit;
}

MotorPageDialog::MotorPageDialog(MotorPage& motor, QWidget* parent) : QDialog(parent), motor_(motor) {
  setWindowTitle("Motor Config");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(10);

  auto* axes = new QGroupBox;
  auto* grid = new QGridLayout(axes);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(6);
  for (int a = 0; a < 4; ++a) {
    auto* head = new QLabel(QString("%1").arg(kAxisNames[a]));
    QFont font = head->font();
    font.setBold(true);
    head->setFont(font);
    grid->addWidget(head, 0, a + 1, Qt::AlignHCenter);
  }
  int row = 1;
  grid->addWidget(rowLabel("Enable or Disable Servos:"), row, 0);
  for (int a = 0; a < 4; ++a) {
    auto* box = new QVBoxLayout;
    box->setSpacing(1);
    box->addWidget(new QLabel(QString("%1-axis").arg(kAxisNames[a])), 0, Qt::AlignHCenter);
    servo[a] = toggle("enabled", "disabled");
    connect(servo[a], &QPushButton::clicked, this, [this, a] {
      motor_.setServoEnable(a, !motor_.servoEnabled(a));
      changed();
    });
    box->addWidget(servo[a], 0, Qt::AlignHCenter);
    grid->addLayout(box, row, a + 1);
  }
  ++row;
  grid->addWidget(rowLabel("Polarity:"), row, 0);
  for (int a = 0; a < 4; ++a) {
    polarity[a] = toggle("normal", "reversed");
    connect(polarity[a], &QPushButton::clicked, this, [this, a] {
      const MachineSettings& s = motor_.settings();
      const bool current[4] = {s.polarityX, s.polarityY, s.polarityZ, s.polarityW};
      motor_.setPolarity(a, !current[a]);
      changed();
    });
    grid->addWidget(polarity[a], row, a + 1, Qt::AlignHCenter);
  }
  ++row;
  grid->addWidget(rowLabel("Encoder counts per inch:"), row, 0);
  for (int a = 0; a < 4; ++a) {
    countsPerInch[a] = numberEdit(2, [this, a](float v) { motor_.setCountsPerInch(a, v); });
    grid->addWidget(countsPerInch[a], row, a + 1, Qt::AlignHCenter);
  }
  ++row;
  grid->addWidget(rowLabel("Linear Acceleration counts: in/sec/sec"), row, 0);
  for (int a = 0; a < 4; ++a) {
    accel[a] = numberEdit(2, [this, a](float v) { motor_.setAcceleration(a, v); });
    grid->addWidget(accel[a], row, a + 1, Qt::AlignHCenter);
  }
  ++row;
  grid->addWidget(rowLabel("Linear Deceleration counts: in/sec/sec"), row, 0);
  for (int a = 0; a < 4; ++a) {
    decel[a] = numberEdit(2, [this, a](float v) { motor_.setDeceleration(a, v); });
    grid->addWidget(decel[a], row, a + 1, Qt::AlignHCenter);
  }
  ++row;
  grid->addWidget(rowLabel("Axis length: inches"), row, 0);
  for (int a = 0; a < 3; ++a) {
    axisLength[a] = numberEdit(3, [this, a](float v) { motor_.setAxisLength(a, v); });
    grid->addWidget(axisLength[a], row, a + 1, Qt::AlignHCenter);
  }
  grid->setColumnStretch(0, 1);
  grid->setRowMinimumHeight(1, 54);  // caption over the servo switch
  grid->setRowMinimumHeight(2, 34);
  layout->addWidget(axes);

  auto* middle = new QHBoxLayout;
  auto* vector = new QGroupBox;
  auto* vectorGrid = new QGridLayout(vector);
  vectorAccel = numberEdit(2, [this](float v) { motor_.setVectorAcceleration(v); });
  vectorDecel = numberEdit(2, [this](float v) { motor_.setVectorDeceleration(v); });
  vectorGrid->addWidget(rowLabel("Vector acceleration counts: in/sec/sec"), 0, 0);
  vectorGrid->addWidget(vectorAccel, 0, 1);
  vectorGrid->addWidget(rowLabel("Vector deceleration counts: in/sec/sec"), 1, 0);
  vectorGrid->addWidget(vectorDecel, 1, 1);
  auto* note = new QLabel(
      "Note: all acceleration counts will typically be 10-20 times the encoder counts value.");
  note->setWordWrap(true);
  vectorGrid->addWidget(note, 2, 0, 1, 2);
  middle->addWidget(vector, 3);

  auto* zGroup = new QGroupBox("Z-axis - must be disabled to set");
  auto* zGrid = new QGridLayout(zGroup);
  zMotorType = toggle("stepper", "servo");
  connect(zMotorType, &QPushButton::clicked, this, [this] {
    motor_.setZMotorType(!motor_.settings().zMotorType);
    changed();
  });
  zAmpOutput = toggle("D/A output", "servo");
  connect(zAmpOutput, &QPushButton::clicked, this, [this] {
    motor_.setZAmpOutput(!motor_.settings().zAmpOutput);
    changed();
  });
  zGrid->addWidget(rowLabel("motor type:"), 0, 0);
  zGrid->addWidget(zMotorType, 0, 1);
  zGrid->addWidget(rowLabel("amp output:"), 1, 0);
  zGrid->addWidget(zAmpOutput, 1, 1);
  middle->addWidget(zGroup, 2);

  auto* home = new QGroupBox("home command");
  auto* homeBox = new QVBoxLayout(home);
  homeForward = toggle("CN ,1", "CN ,-1");
  connect(homeForward, &QPushButton::clicked, this, [this] {
    motor_.setHomeForward(!motor_.settings().homeForward);
    changed();
  });
  homeCaption = new QLabel;
  homeBox->addWidget(homeForward, 0, Qt::AlignHCenter);
  homeBox->addWidget(homeCaption, 0, Qt::AlignHCenter);
  middle->addWidget(home, 1);
  layout->addLayout(middle);

  auto* limits = new QGroupBox("GO rapid and G1 cutting velocity limits");
  auto* limitsRow = new QHBoxLayout(limits);
  auto pair = [this](const char* title, const char* first, NumberEdit*& a, const char* second,
                     NumberEdit*& b, std::function<void(float)> applyA,
                     std::function<void(float)> applyB) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    a = numberEdit(3, std::move(applyA));
    b = numberEdit(3, std::move(applyB));
    grid->addWidget(rowLabel(first), 0, 0);
    grid->addWidget(a, 0, 1);
    grid->addWidget(rowLabel(second), 1, 0);
    grid->addWidget(b, 1, 1);
    return box;
  };
  limitsRow->addWidget(pair(
      "Maximum XY velocities", "Rapids", rapidXY, "Cutting", cuttingXY,
      [this](float v) { motor_.setRapidVelocityXY(v); },
      [this](float v) { motor_.setCuttingVelocityXY(v); }));
  limitsRow->addWidget(pair(
      "Z Feed Rate: in/sec", "NONIMAL", feedNominalZ, "MAXIMUM", feedMaximumZ,
      [this](float v) { motor_.setFeedNominalZ(v); },
      [this](float v) { motor_.setFeedMaximumZ(v); }));
  limitsRow->addWidget(pair(
      "A Feed Rate: in/sec", "NONIMAL", feedNominalW, "MAXIMUM", feedMaximumW,
      [this](float v) { motor_.setFeedNominalW(v); },
      [this](float v) { motor_.setFeedMaximumW(v); }));
  layout->addWidget(limits);

  refresh();
  adjustSize();
}

void MotorPageDialog::refresh() {
  const MachineSettings& s = motor_.settings();
  const bool polarities[4] = {s.polarityX, s.polarityY, s.polarityZ, s.polarityW};
  const float counts[4] = {s.countsPerInchX, s.countsPerInchY, s.countsPerInchZ,
                           s.countsPerInchW};
  const float accels[4] = {s.accelX, s.accelY, s.accelZ, s.accelW};
  const float decels[4] = {s.decelX, s.decelY, s.decelZ, s.decelW};
  const float lengths[3] = {s.axisLengthX, s.axisLengthY, s.axisLengthZ};
  for (int a = 0; a < 4; ++a) {
    servo[a]->display(motor_.servoEnabled(a));
    polarity[a]->display(polarities[a]);
    countsPerInch[a]->display(counts[a]);
    accel[a]->display(accels[a]);
    decel[a]->display(decels[a]);
    if (a < 3) axisLength[a]->display(lengths[a]);
  }
  vectorAccel->display(s.vectorAccel);
  vectorDecel->display(s.vectorDecel);
  zMotorType->display(s.zMotorType);
  zAmpOutput->display(s.zAmpOutput);
  zMotorType->setEnabled(motor_.zSwitchesEnabled());
  zAmpOutput->setEnabled(motor_.zSwitchesEnabled());
  homeForward->display(s.homeForward);
  homeCaption->setText(QString::fromStdString(motor_.homeCaption()));
  rapidXY->display(s.rapidVelocityXY);
  cuttingXY->display(s.cuttingVelocityXY);
  feedNominalZ->display(s.feedNominalZ);
  feedMaximumZ->display(s.feedMaximumZ);
  feedNominalW->display(s.feedNominalW);
  feedMaximumW->display(s.feedMaximumW);
}

void MotorPageDialog::showAtOrigin() {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QSize size = this->size();
  move(0, 0);
  resize(size);
  show();
  raise();
  activateWindow();
}

}  // namespace vorn::ui
