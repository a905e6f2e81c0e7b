// CDRO_AdjustDialog - the "Zero Axis" dialog drawn with Qt: one button per axis and "All". A
// new one is made for each opening and runs modally; the buttons act through CDRO_Adjust.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <array>

namespace vorn {
class CDRO_Adjust;
}

namespace vorn::ui {

class CDRO_AdjustDialog : public QDialog {
  Q_OBJECT
 public:
  CDRO_AdjustDialog(vorn::CDRO_Adjust& dialog, QWidget* parent = nullptr);

  std::array<QPushButton*, 4> axisButtons{};  // "X", "Y", "Z", "A"
  QPushButton* all;

 private:
  vorn::CDRO_Adjust& dialog_;
};

}  // namespace vorn::ui
