// The full-screen face of the conversions: the conversion messages in the
// kit's message box, the existing-target question and the progress box in
// titled windows at their fixed places.
#pragma once

#include <cstdint>

#include "convert/conversion_ui.h"
#include "kit/kit.h"
#include "shell/titled_windows.h"

namespace wolbrin {

class ScreenConversionUi final : public ConversionUi {
 public:
  ScreenConversionUi(kit::Kit& kit, TitledWindows& windows) : kit_(kit), windows_(windows) {}

  void showConversionMessage(ConversionMessageCode code) override;
  std::int16_t askExistingTarget(int variant) override;
  void showProgress(std::int16_t percent, std::uint32_t count) override;

  // The number of full-block cells a percentage draws: (percent * 3) div 10
  // in 16-bit signed arithmetic.
  static int progressCells(std::int16_t percent);

 private:
  void openProgress();
  void updateProgress(std::int16_t percent, std::uint32_t count);
  void closeProgress();

  kit::Kit& kit_;
  TitledWindows& windows_;
  kit::Window* progress_ = nullptr;  // the progress box while it is open
  int cellsDrawn_ = 0;
};

}  // namespace wolbrin
