/*
 * Checks a Kit built on a headless console and a fake clock: signal tones, the palette of a
 * monochrome console, when the screen is presented and how events are waited for. The console
 * takes scripted events and records tones and presented screens. Time comes from the fake clock,
 * so rate limits and pauses can be compared exactly.
 */
#include "kit/kit.h"

#include <gtest/gtest.h>

#include "kit/headless_console.h"

namespace wolbrin::kit {
namespace {

TEST(Kit, SignalToneFollowsToneOn) {
  HeadlessConsole console;
  FakeClock clock;
  Kit kit(console, clock);
  kit.settings().toneFrequency = 440;
  kit.settings().toneDuration = 100;
  kit.signalTone();
  kit.settings().toneOn = 0;
  kit.signalTone();
  kit.configuredTone();  // the questions that insist sound it anyway
  // Three calls leave two records: the signalTone made while toneOn is 0 stays silent.
  const std::vector<ToneRecord> want = {{440, 100}, {440, 100}};
  EXPECT_EQ(console.tones(), want);
}

TEST(Kit, MonochromeConsoleSelectsMonochromePalette) {
  HeadlessConsole console(true);
  FakeClock clock;
  Kit kit(console, clock);
  EXPECT_TRUE(kit.monochromeAdapter());
  EXPECT_EQ(kit.settings().paletteIndex, 4);
  kit.settings().paletteIndex = 0;  // as a configuration block might say
  // The adapter wins over the stored index, so attr below still reads the monochrome palette.
  EXPECT_EQ(kit.palette(), 4);
  EXPECT_EQ(kit.attr(17), 0x70);
  EXPECT_EQ(kit.screen().cursor().shapeStart, 12);
  EXPECT_EQ(kit.screen().cursor().shapeEnd, 13);
}

TEST(Kit, RefreshIsRateLimitedAndWaitingAlwaysShows) {
  HeadlessConsole console;
  FakeClock clock;
  Kit kit(console, clock);
  kit.refresh();
  EXPECT_EQ(console.presentCount(), 1);
  for (int i = 0; i < 100; ++i) {
    kit.screen().put(1, 1, static_cast<std::uint8_t>('0' + i % 10), 0x07);
    kit.refresh();
  }
  EXPECT_EQ(console.presentCount(), 1);  // no time passed
  clock.advance(Kit::refreshIntervalMs);
  kit.refresh();
  EXPECT_EQ(console.presentCount(), 2);
  // The clock has not moved since the last present, so the Z can reach the console only because
  // waitEvent shows the screen regardless of the interval.
  kit.screen().put(1, 1, 'Z', 0x07);
  console.pushKey('x');
  EXPECT_TRUE(kit.waitEvent().isKey('x'));
  EXPECT_EQ(console.shown().cell(1, 1).ch, 'Z');
}

TEST(Kit, PauseShowsThenSleepsOnTheClock) {
  HeadlessConsole console;
  FakeClock clock;
  Kit kit(console, clock);
  kit.screen().put(5, 5, 'P', 0x07);
  kit.pause(1000);
  EXPECT_EQ(console.shown().cell(5, 5).ch, 'P');
  EXPECT_EQ(clock.totalSlept(), 1000u);
}

TEST(Kit, WaitKeyDropsOtherEvents) {
  HeadlessConsole console;
  FakeClock clock;
  Kit kit(console, clock);
  console.pushClick(3, 3);
  console.push(Event{EventKind::altPressed});
  console.pushKey(key::enter);
  EXPECT_TRUE(kit.waitKey().isKey(key::enter));
  EXPECT_EQ(console.pending(), 0u);
  // With the script used up, waiting throws instead of blocking, while polling just reports that
  // there is nothing.
  EXPECT_THROW(kit.waitEvent(), InputExhausted);
  EXPECT_FALSE(kit.pollEvent());
}

}  // namespace
}  // namespace wolbrin::kit
