/*
 * Builds the System page on the workbench's SystemIoPage: five output switches, an air-assist
 * choice kept in the user profile, the output-8 PWM slide, eight input lights and two temperature
 * read-outs. Each handler changes system_ and then calls refresh(), which redraws every widget
 * from system_, so the widgets hold no state of their own. inputTimer polls the inputs only
 * between pageShown(true) and pageShown(false). readInputs records whether the controller
 * answered, and the lights stay dark when it did not.
 */
#include "ui/SystemIoPageWidget.h"

#include <QComboBox>
#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/MainWindow.h"
#include "workbench/Workbench.h"

namespace vorn::ui {

namespace {
// Poll period of the input lights while the page is in front.
constexpr int kInputPeriodMs = 500;

// A centred bold caption, placed above each output switch.
QLabel* bold(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A sunken, white, right-aligned read-out, used for the supply meters and the temperatures.
QLabel* meter(const QString& text) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  label->setMinimumWidth(70);
  label->setStyleSheet("QLabel { background: white; padding: 1px 4px; }");
  return label;
}
}  // namespace

SystemIoPageWidget::SystemIoPageWidget(PageContext& context, QWidget* parent)
    : Page(parent), system_(context.bench.system()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(14);

  auto* outputsBox = new QGroupBox("Outputs");
  auto* outputsGrid = new QGridLayout(outputsBox);
  outputsGrid->setHorizontalSpacing(22);
  // Uses the first five entries of SystemIoPage::kOutputs; the index i is what setOutput and
  // output take, and it is where the button is stored in outputs.
  for (int i = 0; i < 5; ++i) {
    const SystemIoPage::Output& out = SystemIoPage::kOutputs[i];
    outputsGrid->addWidget(bold(out.name), 0, i, Qt::AlignHCenter);
    auto* button = new SwitchButton("ON", "OFF");
    button->setObjectName(out.name);
    button->setToolTip(QString("Switches the controller output %1 (%2) on and off")
                           .arg(QString::fromLatin1(out.name), QString::fromLatin1(out.caption)));
    button->setFixedSize(58, 74);
    button->setOffColor(QColor(0xd8, 0xd8, 0xd8));
    button->setOnColor(QColor(0x30, 0xc0, 0x40));
    // The toggle is based on the stored state rather than the button's own look, and refresh then
    // draws the result; i is captured by value, so each button drives only its own output.
    connect(button, &QPushButton::clicked, this, [this, i] {
      system_.setOutput(i, !system_.output(i));
      refresh();
    });
    outputs[i] = button;
    outputsGrid->addWidget(button, 1, i, Qt::AlignHCenter);
    outputsGrid->addWidget(new QLabel(out.caption), 2, i, Qt::AlignHCenter);
  }
  // Voltage and current of the two 48 V supplies, under their switches. Nothing measures them
  // on this machine, so they keep their initial readings.
  for (int column : {3, 4}) {
    // Fixed texts under the switches in columns 3 and 4; nothing updates them later.
    auto* meters = new QVBoxLayout;
    meters->addWidget(meter("0.0 V"));
    meters->addWidget(meter("0.00 A"));
    outputsGrid->addLayout(meters, 3, column, Qt::AlignHCenter);
  }
  // The stretch in column 5 keeps the five switch columns packed to the left.
  outputsGrid->setColumnStretch(5, 1);
  // The output a standard program's M7/M8 and M9 switch.
  auto* airRow = new QHBoxLayout;
  airRow->addWidget(new QLabel("air assist"));
  airAssist = new QComboBox;
  airAssist->setObjectName("airAssist");
  // The item data is -1 for "none" and 0-4 for the outputs, so currentData() maps straight onto
  // airAssistOutput.
  airAssist->addItem("none (M7/M8/M9 logged)", -1);
  for (int i = 0; i < 5; ++i) {
    const SystemIoPage::Output& out = SystemIoPage::kOutputs[i];
    airAssist->addItem(QString("%1 (%2)").arg(QString::fromLatin1(out.name), QString::fromLatin1(out.caption)), i);
  }
  // Loaded from the profile when the page is built, with -1 as the default, so a first start
  // selects "none"; this overwrites whatever system_ held before.
  system_.airAssistOutput = userProfile().value("system/airAssist", -1).toInt();
  // activated fires only on an operator choice, never on the setCurrentIndex in refresh, so each
  // save happens once per choice.
  connect(airAssist, &QComboBox::activated, this, [this] {
    system_.airAssistOutput = airAssist->currentData().toInt();
    userProfile().setValue("system/airAssist", system_.airAssistOutput);
    refresh();
  });
  airRow->addWidget(airAssist);
  airRow->addStretch();
  // Under the first three switches, beside the 48 V meters: the page grows no taller.
  outputsGrid->addLayout(airRow, 3, 0, 1, 3);
  layout->addWidget(outputsBox);

  auto* pwmBox = new QGroupBox("Out8 PWM");
  auto* pwmGrid = new QGridLayout(pwmBox);
  pwm = new DoubleSlide(100);
  pwm->setMaximumValue(10);
  pwm->setTickInterval(10);
  pwm->setMinimumWidth(320);
  connect(pwm, &DoubleSlide::moved, this, [this](double v) {
    system_.pwm = v;
    refresh();
  });
  pwmValue = new QLabel("0.0");
  pwmValue->setMinimumWidth(36);
  dutyTime = new NumberEdit(3);
  dutyTime->setReadOnly(true);
  dutyTime->setFixedWidth(80);
  auto* scale = new QHBoxLayout;
  // Labels 0, 2, ..., 10 with stretches between them; the first is aligned left and the last
  // right, so they sit under the slide's two ends.
  for (int i = 0; i <= 10; i += 2) {
    scale->addWidget(new QLabel(QString::number(i)), 0,
                     i == 0 ? Qt::AlignLeft : (i == 10 ? Qt::AlignRight : Qt::AlignHCenter));
    if (i < 10) scale->addStretch();
  }
  pwmGrid->addWidget(pwm, 0, 0);
  pwmGrid->addWidget(pwmValue, 0, 1);
  pwmGrid->addLayout(scale, 1, 0);
  pwmGrid->addWidget(new QLabel("duty cycle"), 2, 0, Qt::AlignHCenter);
  auto* dutyRow = new QHBoxLayout;
  dutyRow->addWidget(new QLabel("duty time"));
  dutyRow->addWidget(dutyTime);
  dutyRow->addStretch();
  pwmGrid->addLayout(dutyRow, 3, 0, 1, 2);
  pwmGrid->setColumnStretch(2, 1);
  layout->addWidget(pwmBox);

  auto* inputsBox = new QGroupBox("Inputs");
  auto* inputsGrid = new QGridLayout(inputsBox);
  // The lights' array index runs 0-7, while their captions read "Input 1" to "Input 8".
  for (int i = 0; i < 8; ++i) {
    auto* light = new Indicator;
    light->setFixedSize(22, 22);
    inputs[i] = light;
    inputsGrid->addWidget(light, 0, i, Qt::AlignHCenter);
    inputsGrid->addWidget(new QLabel(QString("Input %1").arg(i + 1)), 1, i, Qt::AlignHCenter);
  }
  inputsGrid->setColumnStretch(8, 1);
  layout->addWidget(inputsBox);

  auto* temps = new QHBoxLayout;
  laserTemp = meter(QString::fromStdString(system_.laserTemp));
  chillerTemp = meter(QString::fromStdString(system_.chillerTemp));
  temps->addWidget(new QLabel("Laser Temp"));
  temps->addWidget(laserTemp);
  temps->addSpacing(24);
  temps->addWidget(new QLabel("Chiller Temp"));
  temps->addWidget(chillerTemp);
  temps->addStretch();
  layout->addLayout(temps);
  layout->addStretch();

  // The timer is set up here but not started; pageShown starts it.
  inputTimer.setInterval(kInputPeriodMs);
  connect(&inputTimer, &QTimer::timeout, this, &SystemIoPageWidget::readInputs);
  refresh();
}

void SystemIoPageWidget::readInputs() {
  // The answer is kept so refresh knows whether system_.inputs is current.
  inputsAnswer_ = system_.refreshInputs();
  refresh();
}

// Nobody looks at the lights behind another page; the controller is asked only while they show.
void SystemIoPageWidget::pageShown(bool front) {
  if (front) {
    // One immediate read makes the lights correct as soon as the page shows, instead of after the
    // first 500 ms tick.
    readInputs();
    inputTimer.start();
  } else {
    inputTimer.stop();
  }
}

void SystemIoPageWidget::refresh() {
  for (int i = 0; i < 5; ++i) outputs[i]->display(system_.output(i));
  // findData gives -1 when the stored output matches no item, e.g. a profile value of 9, and
  // std::max then selects item 0, "none"; the index is set only when it differs.
  const int air = airAssist->findData(system_.airAssistOutput);
  if (airAssist->currentIndex() != std::max(0, air)) airAssist->setCurrentIndex(std::max(0, air));
  pwm->display(system_.pwm);
  pwmValue->setText(QString::number(system_.pwm, 'f', 1));
  dutyTime->display(system_.dutyTime);
  for (int i = 0; i < 8; ++i) {
    // Unlit when the controller does not answer; lit green for a high input.
    Rgb lit = colors::kGreen;
    Rgb dark{0x30, 0x50, 0x30};
    // If the controller is silent, all eight lights show dark, even when system_.inputs still
    // holds earlier highs.
    inputs[i]->display(QString(), inputsAnswer_ && system_.inputs[i] ? lit : dark);
  }
  laserTemp->setText(QString::fromStdString(system_.laserTemp));
  chillerTemp->setText(QString::fromStdString(system_.chillerTemp));
}

}  // namespace vorn::ui
