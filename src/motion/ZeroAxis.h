// ZeroAxis - the "Zero Axis" dialog: declares the current head position of one axis, or of
// all four, to be the zero (HOME reference) point, both on the controller and on the panel's
// position readouts. A new dialog is made for each opening and discarded when it closes.
#pragma once

namespace vorn {

class MotionHost;

class ZeroAxis {
 public:
  static constexpr const char* kTitle = "Zero Axis";
  static constexpr const char* kText =
      "Click axis button to 'zero' DRO and establish it's HOME reference point.";

  explicit ZeroAxis(MotionHost& host) : host_(host) {}

  // "X", "Y", "Z", "A" (axis 0-3); the dialog stays open.
  void zeroAxis(int axis);
  // "All": every readout to 0, one command, indicators cleared and green; closes the dialog.
  void zeroAll();

  bool closed() const { return closed_; }
  bool accepted() const { return accepted_; }
  void cancel() { closed_ = true; }

 private:
  MotionHost& host_;
  bool closed_ = false;
  bool accepted_ = false;
};

}  // namespace vorn
