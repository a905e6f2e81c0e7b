// ZeroAxisDialog - the "Zero Axis" dialog drawn with Qt: one button per axis and "All". A
// new one is made for each opening and runs modally; the buttons act through ZeroAxis.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <array>

namespace vorn {
class ZeroAxis;
}

namespace vorn::ui {

class ZeroAxisDialog : public QDialog {
  Q_OBJECT
 public:
  ZeroAxisDialog(vorn::ZeroAxis& dialog, QWidget* parent = nullptr);

  std::array<QPushButton*, 4> axisButtons{};  // "X", "Y", "Z", "A"
  QPushButton* all;

 private:
  vorn::ZeroAxis& dialog_;
};

}  // namespace vorn::ui
