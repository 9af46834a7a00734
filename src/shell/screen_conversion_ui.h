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
  // One box: the message, then the cause on the lines under it.
  void showMessageWithCause(ConversionMessageCode code, std::string_view cause) override;
  std::int16_t askExistingTarget(int variant) override;
  // The question of create_question.h: J makes it, N and Esc end the import.
  NewDatabaseAnswer askCreateDatabase(std::string_view databaseName, std::string_view kind) override;
  void showProgress(std::int16_t percent, std::uint32_t count) override;

  // The help context of a conversion message ("MELDUNG.QUELLE", ...).
  static std::string_view messageHelpContext(ConversionMessageCode code);
  // The help context of a question variant.
  static std::string_view questionHelpContext(int variant);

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
