#include "gcode/ProgramSurvey.h"

#include "gcode/ListLines.h"

namespace vorn::gcode {

namespace {

// The host of the one parse that serves both scans: units follow the check's own record of
// them (the preview reads without applying them, so nothing else changes them), and the panel
// actions and the first Z word go where the preview sends them. The inputs are read once: a
// line's words change nothing in them.
class SurveyHost final : public InterpreterHost {
 public:
  SurveyHost(InterpreterHost& preview, InterpreterHost& check)
      : preview_(preview), check_(check), inputs_(preview.interpreterInputs()) {}
  InterpreterInputs interpreterInputs() const override { return inputs_; }
  Units units() const override { return check_.units(); }
  void setUnits(Units units) override { check_.setUnits(units); }
  void setXYVelocitySlide(double v) override {
    preview_.setXYVelocitySlide(v);
    check_.setXYVelocitySlide(v);
  }
  void setLaserPowerKnob(double v) override { preview_.setLaserPowerKnob(v); }
  void setZRange(float z) override { preview_.setZRange(z); }

 private:
  InterpreterHost& preview_;
  InterpreterHost& check_;
  const InterpreterInputs inputs_;
};

// Parses each list line as it comes and hands it to the preview and the check.
class SurveyScan final : public ListLineSink {
 public:
  explicit SurveyScan(const SurveySetup& setup)
      : preview_(setup.panel, setup.offsets, nullptr),
        checker_(setup.panel.interpreterInputs(), setup.offsets, setup.panel.units(),
                 setup.travel, false),
        host_(preview_.interpreter().host(), checker_.interpreter().host()),
        parser_(host_) {
    parser_.offsets() = setup.offsets;
  }

  void listLine(int number, std::string_view text) override {
    // The list line as the list would hold it, in a buffer kept from line to line.
    char prefix[16];
    const size_t length = writeListNumber(prefix, number);
    line_.assign(prefix, length);
    line_.append(text);
    problem_.clear();
    const bool understood = parser_.parseLine(line_.c_str(), words_, modal_, true, &problem_);
    preview_.add(words_, modal_);
    checker_.add(line_.c_str(), understood, problem_, words_, modal_);
    ++lines_;
  }

  ProgramSurvey finish(int lineCount) {
    ProgramSurvey survey;
    survey.listLines = lines_;
    survey.lineCount = lineCount;
    survey.preview = preview_.finish(lines_);
    survey.check = checker_.finish();
    return survey;
  }

 private:
  PreviewBuilder preview_;
  ProgramChecker checker_;
  SurveyHost host_;
  GcodeInterpreter parser_;
  GcodeWords words_;
  GcodeModal modal_;
  std::string problem_;
  size_t lines_ = 0;
  std::string line_;
};

}  // namespace

ProgramSurvey surveyProgramText(std::string_view text, const SurveySetup& setup) {
  SurveyScan scan(setup);
  ListLineCutter cutter(scan);
  cutter.feed(text.data(), text.size());
  return scan.finish(cutter.finish());
}

bool surveyProgramFile(const std::string& path, const SurveySetup& setup, ProgramSurvey& survey) {
  return useFileBytes(path, [&](std::string_view bytes) { survey = surveyProgramText(bytes, setup); });
}

}  // namespace vorn::gcode
