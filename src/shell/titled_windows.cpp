/*
 * Keeps the windows in a fixed array used as a stack: depth_ is both their count and the index of
 * the next free slot, so open() fills stack_[depth_] and close() steps back before it empties the
 * slot.
 */
#include "shell/titled_windows.h"

#include <string>

namespace wolbrin {

namespace {
constexpr kit::PaletteSlot kTitledWindowSlot = 10;
}

void TitledWindows::open(std::string_view title, int column, int row, int width, int height) {
  if (depth_ >= kMaxDepth) return;
  const std::uint8_t attr = kit_.attr(kTitledWindowSlot);
  const auto style = kit::WindowStyle::uniform(kit::FrameStyle::single, attr, true);
  auto& slot = stack_[static_cast<std::size_t>(depth_)];
  slot = std::make_unique<kit::Window>(kit_, kit::Rect{column, row, width, height}, style,
                                       std::string(title));
  ++depth_;
  slot->open();
}

void TitledWindows::close() {
  if (depth_ == 0) return;
  --depth_;
  auto& slot = stack_[static_cast<std::size_t>(depth_)];
  slot->close();
  slot.reset();
}

kit::Window* TitledWindows::top() {
  // The array keeps ownership; the pointer is good only until that window's close().
  return depth_ > 0 ? stack_[static_cast<std::size_t>(depth_ - 1)].get() : nullptr;
}

}  // namespace wolbrin
