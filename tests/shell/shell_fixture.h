// A headless kit and a program with a recording converter, for the screen tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "kit/headless_console.h"
#include "kit/kit.h"
#include "shell/program.h"

namespace wolbrin::testing {

struct ConverterCallRecord {
  CommandCode code;
  std::string first;
  std::string second;
  char vatKey;
};

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("wolbrin_shell_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    pfd_ = (dir_ / "Wolbrin.pfd").string();
    // Several cases of one test start afresh: the program goes before its kit.
    program_.reset();
    kit_.reset();
    console_ = kit::HeadlessConsole();
    calls_.clear();
    outcome_ = {};
    during_ = {};
    kit_ = std::make_unique<kit::Kit>(console_, clock_);
    program_ = std::make_unique<Program>(
        *kit_,
        [this](CommandCode code, ConversionContext& c, std::string_view a, std::string_view b) {
          calls_.push_back({code, std::string(a), std::string(b), c.vatKey});
          if (during_) during_(c);
          return outcome_;
        },
        pfd_);
  }
  void TearDown() override {
    program_.reset();
    kit_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Runs the menu until the script is used up; the screen shown last stays.
  void runUntilInputEnds() {
    EXPECT_THROW(program_->runLoop(), kit::InputExhausted);
  }
  const kit::Screen& shown() const { return console_.shown(); }
  std::string text(int col, int row, int length) const { return shown().text(col, row, length); }
  std::uint8_t attrAt(int col, int row) const { return shown().cell(col, row).attr; }

  kit::HeadlessConsole console_;
  kit::FakeClock clock_;
  std::unique_ptr<kit::Kit> kit_;
  std::unique_ptr<Program> program_;
  std::vector<ConverterCallRecord> calls_;
  ConversionOutcome outcome_;
  // What the recording converter does with the face before it returns.
  std::function<void(ConversionContext&)> during_;
  std::filesystem::path dir_;
  std::string pfd_;
};

}  // namespace wolbrin::testing
