// The shell's stack of up to ten framed, titled windows with shadow, used by
// the prompts, the VAT question, the existing-target question and the
// progress box. Only the top window is ever closed.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "kit/kit.h"
#include "kit/window.h"

namespace wolbrin {

class TitledWindows {
 public:
  static constexpr int kMaxDepth = 10;

  explicit TitledWindows(kit::Kit& kit) : kit_(kit) {}

  // Opens a window whose outer frame starts at (column, row), colours from
  // palette slot 10, single frame, title centered, shadow; it becomes the top.
  // With ten windows open nothing happens.
  void open(std::string_view title, int column, int row, int width, int height);
  // Closes the top window, if any.
  void close();
  // The top window, or nullptr when none is open.
  kit::Window* top();
  int depth() const { return depth_; }

 private:
  kit::Kit& kit_;
  std::array<std::unique_ptr<kit::Window>, kMaxDepth> stack_{};
  int depth_ = 0;
};

}  // namespace wolbrin
