// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "QtPrinters.h"
#include "ScriptedLink.h"
#include "app/AppError.h"
#include "device/Device.h"

namespace {

// Builds a byte array from literal byte values, since QByteArray takes char data.
QByteArray Bytes(std::initializer_list<uint8_t> b) {
  return QByteArray(reinterpret_cast<const char *>(b.begin()), qsizetype(b.size()));
}

// Titles and details of the log lines (the time stamp cut off).
QStringList LogEntries(const TDevice &device) {
  QStringList entries;
  // section(u'\t', 1) drops only the first tab-separated field, so an entry keeps its title and
  // detail as "title\tdetail".
  for (const QString &line : device.EventLog) entries << line.section(u'\t', 1);
  return entries;
}

class DeviceProtocol : public ::testing::Test {
 protected:
  // The device is marked Opened without Initialize, so each command goes straight to the scripted
  // link with no open sequence first.
  DeviceProtocol() : device(&link, &link.Clock) {
    device.Opened = true;
    device.WriteLog = true;
  }
  // Fails the test unless every scripted write was made and every reply consumed, listing the
  // link's problems.
  void ExpectScriptDone() { EXPECT_TRUE(link.Done()) << link.Problems().join(u'\n').toStdString(); }

  TScriptedLink link;
  TDevice device;
};

// --- link ------------------------------------------------------------------------

TEST(DeviceLink, EveryStatusHasItsMessage) {
  const struct {
    uint32_t status;
    const char *message;
  } cases[] = {
      {1, "Invalid handle."},
      {2, "Device not found."},
      {3, "Device is not opened."},
      {4, "Input/output error."},
      {5, "Insufficient resources."},
      {6, "Invalid parameter."},
      {7, "Device communication error 7."},
      {0xFFFFFFFF, "Device communication error 4294967295."},
  };
  // Status 0 raises nothing. A status with no message of its own gets the generic text with the
  // number in unsigned decimal, so 0xFFFFFFFF shows as 4294967295.
  EXPECT_EQ(ErrorOf([] { TDevice::CheckStatus(0); }), "");
  for (const auto &c : cases)
    EXPECT_EQ(ErrorOf([&] { TDevice::CheckStatus(c.status); }), c.message) << c.status;
}

TEST(DeviceLink, InitializeOpensConfiguresHomesTheWheelAndGoesToTheFirstFilter) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  device.FilterTable = {{1.0, 400}, {0.1, 800}};
  device.PeriodFilter = 4;
  device.WheelPosition = 1234;
  // The first write 0x30 0x04 is the gain code the GainCodes table gives for 16 x 64. The wheel is
  // homed by -100000 steps, sent as 65535 and 0x86A1 (34465). Answer 19 to the second command,
  // with read-back 0x03 0x20, means it stopped at home. It then moves forward 400 (0x0190) to the
  // first record, with PeriodFilter 4 as the last byte.
  link.Expect({0x30, 0x04})
      // -100000 in two commands: -65535 completes, -34465 stops at home.
      .Expect({0x27, 0xFF, 0xFF, 0x04})
      .Reply({1, 1, 1, 2})
      .Expect({0x27, 0x86, 0xA1, 0x04})
      .Reply({1, 1, 1, 19})
      .Expect({0x01})
      .Reply({0x03})
      .Expect({0x01})
      .Reply({0x20})
      .Expect({0x25, 0x01, 0x90, 0x04})
      .Reply({1, 1, 1, 2});
  device.Initialize();
  EXPECT_TRUE(link.Done()) << link.Problems().join(u'\n').toStdString();
  EXPECT_TRUE(device.Opened);
  // Only the first five link calls are compared: open, 9600 baud, 8 data bits, 30000 ms timeouts,
  // then a purge.
  EXPECT_EQ(link.Calls.mid(0, 5),
            (QStringList{"OpenEx(Veltravor controller,2)", "SetBaudRate(9600)",
                         "SetDataCharacteristics(8,0,0)", "SetTimeouts(30000,30000)", "Purge(3)"}));
  EXPECT_EQ(link.Writes().first(), Bytes({0x30, 0x04}));  // gains in one write
  EXPECT_EQ(device.WheelPosition, 400);
  EXPECT_EQ(device.AmpF, 16);
  EXPECT_EQ(device.AmpI, 64);

  // A second Initialize on an open link only logs.
  link.Calls.clear();
  // An already opened device makes no link call on Initialize.
  device.Initialize();
  EXPECT_TRUE(link.Calls.isEmpty());
}

TEST(DeviceLink, AFailingOpenStepStopsTheSequenceAndLeavesTheLinkClosed) {
  const struct {
    const char *call;
    int callsMade;  // link calls before the failure, the failing one included
    bool handleClosed;
  } cases[] = {
      {"OpenEx", 1, false},
      {"SetBaudRate", 2, true},
      {"SetDataCharacteristics", 3, true},
      {"SetTimeouts", 4, true},
  };
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    device.WriteLog = true;
    // FailNext makes the next call of that name return the given status. An OpenEx failure leaves
    // no handle to close, while a failure after it ends with Close() as one extra call.
    link.FailNext(c.call, 7);
    EXPECT_EQ(ErrorOf([&] { device.Initialize(); }), "Device communication error 7.") << c.call;
    EXPECT_FALSE(device.Opened);
    EXPECT_FALSE(link.IsOpen()) << c.call;
    EXPECT_EQ(link.Calls.size(), c.callsMade + (c.handleClosed ? 1 : 0)) << c.call;
    EXPECT_EQ(link.Calls.last() == "Close()", c.handleClosed) << c.call;
    // Only the title line and the error are logged, whichever step failed.
    EXPECT_EQ(LogEntries(device),
              (QStringList{"device initialization\t", "ERROR\tDevice communication error 7."}));
  }
}

TEST_F(DeviceProtocol, WriteBytesSendsOneByteOrTwoInOneWrite) {
  device.WriteBytes(0x21);
  device.WriteBytes(0x30, 0);
  // The second value is cut to its low byte, so 0x1FF goes out as 0xFF.
  device.WriteBytes(0x30, 0x1FF);  // only the low byte of the second
  EXPECT_EQ(link.Writes(),
            (QList<QByteArray>{Bytes({0x21}), Bytes({0x30, 0x00}), Bytes({0x30, 0xFF})}));
  // A write that sends fewer bytes than asked gets its own timeout message, distinct from the
  // message of a failing status (4 gives "Input/output error.").
  link.FailNext("ShortWrite", 1);
  EXPECT_EQ(ErrorOf([&] { device.WriteBytes(0x30, 4); }), "Write timeout error.");
  link.FailNext("Write", 4);
  EXPECT_EQ(ErrorOf([&] { device.WriteBytes(0x30); }), "Input/output error.");
}

TEST_F(DeviceProtocol, AByteAlreadyWaitingIsReadAfterOneStatusQuery) {
  link.Reply({0x5A});
  // A reply queued with no delay is read without the fake clock moving.
  EXPECT_EQ(device.ReadByte(30000), 0x5A);
  EXPECT_EQ(link.Clock.Elapsed(), 0);
}

TEST(DeviceReadTimeout, TheTimeOutIsExactAndSurvivesTheTickWrap) {
  // The byte arrives `delay` ms after the read started; the read allows 30000.
  const struct {
    uint32_t clockStart;
    qint64 delay;
    bool timesOut;
  } cases[] = {
      {0, 29999, false},
      {0, 30000, false},
      {0, 30001, true},
      {0xFFFFFFFFu - 100, 30000, false},
      {0xFFFFFFFFu - 100, 30001, true},
      {0xFFFFFFFFu, 30000, false},
      {0xFFFFFFFFu, 40000, true},
  };
  for (const auto &c : cases) {
    TFakeClock clock(c.clockStart);
    TScriptedLink link(&clock);
    TDevice device(&link, &clock);
    link.Reply({0x42}, c.delay);
    const QString error = ErrorOf([&] { device.ReadByte(30000); });
    EXPECT_EQ(error, c.timesOut ? "Timeout error." : "") << c.clockStart << " " << c.delay;
    // A timed-out read gives up as soon as the time has passed.
    if (c.timesOut) {
      // With the byte due at 40000 the clock still stops at 30001: the read gives up at the first
      // tick past the limit.
      EXPECT_EQ(clock.Elapsed(), 30001);
    }
  }
}

TEST(DeviceReadTimeout, TheTimeOutTestComesBeforeTheDataTest) {
  // The status call takes 5 ms and the byte arrives during the call in which
  // the time runs out: the read still fails.
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  // Each status call moves the clock 5 ms. The call that takes it from 95 to 100 both passes the
  // 98 ms limit and brings the byte due at 100. Because time is checked first, the read fails.
  link.PollStepMs = 5;
  link.Reply({0x42}, 100);
  EXPECT_EQ(ErrorOf([&] { device.ReadByte(98); }), "Timeout error.");
}

TEST_F(DeviceProtocol, ReadFailuresOfTheLink) {
  // Three failure points in turn: the mask call returning false, the status query failing with 4,
  // and the read failing with 1. The reply is queued before the last so the read itself is
  // reached.
  link.CommMaskResult = false;
  EXPECT_EQ(ErrorOf([&] { device.ReadByte(10); }), "Input/output error.");
  link.CommMaskResult = true;
  link.FailNext("GetStatus", 4);
  EXPECT_EQ(ErrorOf([&] { device.ReadByte(10); }), "Input/output error.");
  link.Reply({0x01});
  link.FailNext("Read", 1);
  EXPECT_EQ(ErrorOf([&] { device.ReadByte(10); }), "Invalid handle.");
}

// A port that is gone (input/output error on the open link) is closed at
// once, so that the next Initialize opens the path afresh; any other failure
// leaves the link as it is.
TEST(DeviceLinkLost, AnInputOutputErrorClosesTheLinkAndTheNextStartOpensItAgain) {
  // Status 4 on write, status query or read closes the link. Statuses 1 and 5, and an answer that
  // never comes (a timeout), leave it open.
  struct {
    const char *call;  // "" = no failure: the answer never comes
    uint32_t status;
    bool closed;
  } const cases[] = {{"Write", 4, true}, {"GetStatus", 4, true}, {"Read", 4, true},
                     {"Write", 1, false}, {"Read", 5, false},     {"", 0, false}};
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    device.Opened = true;
    if (*c.call) {
      link.Reply({0x01});
      link.FailNext(c.call, c.status);
    }
    // Any error is accepted here; the case decides only whether the link was closed.
    EXPECT_NE(ErrorOf([&] { device.Measure(1); }), "") << c.call << " " << c.status;
    EXPECT_EQ(!device.Opened, c.closed) << c.call << " " << c.status;
    EXPECT_EQ(link.Calls.contains("Close()"), c.closed) << c.call << " " << c.status;
    if (c.closed) {
      // The next start opens the path again (the scripted instrument then
      // answers none of the start's moves).
      ErrorOf([&] { device.Initialize(); });
      EXPECT_EQ(link.Calls.count("OpenEx(Veltravor controller,2)"), 1);
    }
  }
}

TEST(DeviceClose, ClosesAnOpenLinkAndLogsEveryCall) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  device.WriteLog = true;
  // Close on a device that was never opened logs its title but calls nothing.
  device.Close();  // never opened: logged, the link is not called
  EXPECT_TRUE(link.Calls.isEmpty());
  device.Opened = true;
  link.FailNext("Close", 4);
  // A failing Close leaves Opened true, so a second Close calls the link again and then succeeds.
  EXPECT_EQ(ErrorOf([&] { device.Close(); }), "Input/output error.");
  EXPECT_TRUE(device.Opened);
  device.Close();
  EXPECT_FALSE(device.Opened);
  EXPECT_EQ(LogEntries(device), (QStringList{"device closing\t", "device closing\t",
                                             "ERROR\tInput/output error.", "device closing\t"}));
}

TEST(DeviceClose, DestroyingTheDeviceSwallowsACloseError) {
  TScriptedLink link;
  {
    TDevice device(&link, &link.Clock);
    device.Opened = true;
    // The destructor calls Close on an opened device, and the failure with status 7 does not leave
    // the destructor.
    link.FailNext("Close", 7);
  }
  EXPECT_EQ(link.Calls, QStringList{"Close()"});
}

// --- commands ------------------------------------------------------------------------

TEST_F(DeviceProtocol, GainCodes) {
  // Row 0 is photo gain 1 and row 1 photo gain 16. Column i is input gain 1 << i, from 1 to 64.
  // Each doubling of the input gain lowers the code by 4, and photo 16 is 2 below photo 1 at the
  // same input.
  const uint8_t codes[2][7] = {{0x1E, 0x1A, 0x16, 0x12, 0x0E, 0x0A, 0x06},
                               {0x1C, 0x18, 0x14, 0x10, 0x0C, 0x08, 0x04}};
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < 7; ++i) {
      const uint8_t photo = f == 0 ? 1 : 16, input = uint8_t(1 << i);
      link.Expect({0x30, codes[f][i]});
      device.SetGains(photo, input);
      EXPECT_EQ(device.AmpF, photo);
      EXPECT_EQ(device.AmpI, input);
    }
  ExpectScriptDone();
  // The log detail gives both gains and their product, for example 16 x 64 = 1024.
  EXPECT_EQ(device.EventLog.first().section(u'\t', 1), "gain factors assignment\t1 x 1 = 1");
  EXPECT_EQ(device.EventLog.last().section(u'\t', 1), "gain factors assignment\t16 x 64 = 1024");
}

TEST_F(DeviceProtocol, AnInvalidGainPurgesSendsNothingAndKeepsTheGains) {
  device.AmpF = 16;
  device.AmpI = 4;
  // Photo gain takes only 1 or 16, and input gain only a power of two up to 64.
  EXPECT_EQ(ErrorOf([&] { device.SetGains(2, 4); }), "Incorrect level for Photo Amplifier: + 2");
  EXPECT_EQ(ErrorOf([&] { device.SetGains(1, 3); }), "Incorrect level for Input Amplifier: + 3");
  EXPECT_EQ(ErrorOf([&] { device.SetGains(1, 128); }),
            "Incorrect level for Input Amplifier: + 128");
  EXPECT_TRUE(link.Written().isEmpty());
  // Each refusal purges the link (Purge(3)) and logs a title and an error, so 3 refusals make 6
  // log lines.
  EXPECT_EQ(link.Calls.count("Purge(3)"), 3);
  EXPECT_EQ(device.AmpF, 16);
  EXPECT_EQ(device.AmpI, 4);
  EXPECT_EQ(device.EventLog.size(), 6);
  EXPECT_EQ(device.EventLog[1].section(u'\t', 1),
            "ERROR\tIncorrect level for Photo Amplifier: + 2");
}

TEST_F(DeviceProtocol, MeasureSendsTheRoundedExponentAndSubtractsTheShift) {
  const struct {
    int count;
    uint8_t command;
  } cases[] = {{0, 0x50}, {1, 0x50}, {-5, 0x50},  {3, 0x52},
               {5, 0x52}, {6, 0x53}, {100, 0x57}, {32768, 0x5F}};
  for (const auto &c : cases) {
    // The low byte answers the command and the high byte answers the 0x01 request. 0x34 and 0x02
    // make 0x234, which is 564.
    link.Expect({c.command}).Reply({0x34}).Expect({0x01}).Reply({0x02});
    EXPECT_EQ(device.Measure(c.count), 0x234) << c.count;
  }
  ExpectScriptDone();
  EXPECT_EQ(device.EventLog[0].section(u'\t', 1), "measurement\t");
  EXPECT_EQ(device.EventLog[1].section(u'\t', 1), "result\t564");

  device.SignalShift = 10;
  link.Expect({0x50}).Reply({0x05}).Expect({0x01}).Reply({0x00});
  EXPECT_EQ(device.Measure(1), 0);  // 5 - 10 is clamped
  link.Expect({0x50}).Reply({0xFF}).Expect({0x01}).Reply({0x03});
  // 0x3FF is 1023, less the shift of 10 is 1013.
  EXPECT_EQ(device.Measure(1), 1013);
  ExpectScriptDone();
}

TEST(DeviceMeasureFaults, AReadingBeyondTheTenBitConverterIsAnIncorrectAnswer) {
  // The limit holds for the reading as it comes, before the signal shift.
  const struct {
    uint8_t low, high;
    int shift;
    const char *message;  // empty: accepted
    int value;
  } cases[] = {
      {0xFF, 0x03, 0, "", 1023},
      {0x00, 0x04, 0, "Incorrect device answer.", 0},
      {0x00, 0x04, 10, "Incorrect device answer.", 0},
      {0x12, 0x7F, 0, "Incorrect device answer.", 0},
      {0xFF, 0xFF, 1023, "Incorrect device answer.", 0},
      {0xFF, 0x03, -5, "", 1028},
  };
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    device.Opened = true;
    device.WriteLog = true;
    device.SignalShift = c.shift;
    link.Expect({0x50}).Reply({c.low}).Expect({0x01}).Reply({c.high});
    int value = -1;
    EXPECT_EQ(ErrorOf([&] { value = device.Measure(1); }), c.message) << c.high << " " << c.low;
    EXPECT_TRUE(link.Done()) << link.Problems().join(u'\n').toStdString();
    if (*c.message) {
      // On an error Measure returns nothing, so value keeps its -1.
      EXPECT_EQ(value, -1);
      EXPECT_EQ(LogEntries(device), (QStringList{"measurement\t", QString("ERROR\t") + c.message}));
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(DeviceProtocol, AZeroShiftSendsNothing) {
  device.CarriagePosition = 1200;
  // A zero shift returns 0 and logs the position plus 0 without calling the link.
  EXPECT_EQ(device.ShiftMotor(0, 0), 0);
  EXPECT_TRUE(link.Calls.isEmpty());
  EXPECT_EQ(LogEntries(device), QStringList{"carriage shift\t1200+0"});
}

TEST_F(DeviceProtocol, ShiftBytesUseTheMotorsPeriodAndTheDirection) {
  device.PeriodDelayLine = 4;
  device.PeriodFilter = 9;
  device.CarriagePosition = 1200;
  // Each shift sends the command byte, the high and low bytes of the step count, and the motor's
  // period. The carriage uses PeriodDelayLine (4) and the wheel PeriodFilter (9). 300 is 0x012C;
  // backward 50 goes as 0x23 with 0x0032.
  link.Expect({0x21, 0x01, 0x2C, 0x04}).Reply({1, 1, 1, 2});
  link.Expect({0x23, 0x00, 0x32, 0x04}).Reply({1, 1, 1, 2});
  link.Expect({0x25, 0xFF, 0xFF, 0x09}).Reply({1, 1, 1, 2});
  link.Expect({0x27, 0x00, 0x01, 0x09}).Reply({1, 1, 1, 2});
  EXPECT_EQ(device.ShiftMotor(0, 300), 0);
  EXPECT_EQ(device.ShiftMotor(0, -50), 0);
  EXPECT_EQ(device.ShiftMotor(1, 65535), 0);
  EXPECT_EQ(device.ShiftMotor(1, -1), 0);
  ExpectScriptDone();
  // Each byte of a shift goes in its own write.
  EXPECT_EQ(link.Writes().size(), 16);
  // The carriage ends at 1200 + 300 - 50 = 1450, and the wheel at 0 + 65535 - 1 = 65534.
  EXPECT_EQ(device.CarriagePosition, 1450);
  EXPECT_EQ(device.WheelPosition, 65534);
  EXPECT_EQ(LogEntries(device),
            (QStringList{"carriage shift\t1200+300", "carriage shift\t1500-50",
                         "filter wheel shift\t0+65535", "filter wheel shift\t65535-1"}));
}

TEST_F(DeviceProtocol, ALongShiftIsSplit) {
  // 100000 goes backward as 65535 and 34465 (0x86A1). The last byte 15 is the period the fixture's
  // device has without it being set.
  link.Expect({0x27, 0xFF, 0xFF, 15}).Reply({1, 1, 1, 2});
  link.Expect({0x27, 0x86, 0xA1, 15}).Reply({1, 1, 1, 2});
  EXPECT_EQ(device.ShiftMotor(1, -100000), 0);
  ExpectScriptDone();
  EXPECT_EQ(device.WheelPosition, -100000);
}

TEST_F(DeviceProtocol, ALongShiftThatStopsEarlySendsNoSecondCommand) {
  device.WheelPosition = 1234;
  // 19 with 64535 (0xFC17) steps not made: the wheel reached home after 1000.
  link.Expect({0x27, 0xFF, 0xFF, 15}).Reply({1, 1, 1, 19});
  link.Expect({0x01}).Reply({0xFC}).Expect({0x01}).Reply({0x17});
  EXPECT_EQ(device.ShiftMotor(1, -100000), -99000);
  ExpectScriptDone();
  EXPECT_EQ(device.WheelPosition, 0);
  EXPECT_EQ(LogEntries(device).last(), "steps not passed\t-64535");
}

TEST_F(DeviceProtocol, AShiftBeyondTwoCommandsIsSentInFullCommands) {
  link.Expect({0x21, 0xFF, 0xFF, 15}).Reply({1, 1, 1, 2});
  link.Expect({0x21, 0xFF, 0xFF, 15}).Reply({1, 1, 1, 2});
  link.Expect({0x21, 0x00, 0x02, 15}).Reply({1, 1, 1, 2});
  // 131072 is 65535 + 65535 + 2.
  EXPECT_EQ(device.ShiftMotor(0, 131072), 0);
  ExpectScriptDone();
  EXPECT_EQ(device.CarriagePosition, 131072);
}

TEST_F(DeviceProtocol, AnswerCodesOfAShift) {
  const struct {
    const char *name;
    int motor;
    int32_t steps;
    uint8_t answer;
    // Every case reads back 0 and 120, which is 120 steps not made. A stop moves the motor by the
    // steps made, for example 1000 + 500 - 120 = 1380. The carriage limit (17) and a wheel home
    // reached backward (19) set the position to 0. A forward home answer (19) moves the full 500,
    // returns 0 and logs no "steps not passed" line, though the read-back is still requested. An
    // unknown answer (5) leaves the position at 1000 but returns the 120.
    int32_t positionAfter;  // of the motor, which starts at 1000
    int32_t result;
    bool stepsNotPassedLine;
  } cases[] = {
      // 120 steps not made in every case.
      {"carriage stopped forward", 0, 500, 16, 1380, 120, true},
      {"carriage stopped backward", 0, -500, 16, 620, -120, true},
      {"carriage at its limit", 0, -2000, 17, 0, -120, true},
      {"wheel stopped", 1, -500, 18, 620, -120, true},
      {"wheel home backward", 1, -1200, 19, 0, -120, true},
      {"wheel home forward goes round", 1, 500, 19, 1500, 0, false},
      {"unknown answer", 0, 500, 5, 1000, 120, true},
  };
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    device.Opened = true;
    device.WriteLog = true;
    device.CarriagePosition = device.WheelPosition = 1000;
    const uint32_t magnitude = uint32_t(std::abs(c.steps));
    // The command byte is 0x21 with the motor in bit 2 and backward in bit 1: 0x23 and 0x27 are
    // backward, and 0x25 is the wheel forward.
    link.Expect({uint8_t(0x21 | (c.motor << 2) | (c.steps < 0 ? 2 : 0)), uint8_t(magnitude >> 8),
                 uint8_t(magnitude), 15})
        .Reply({1, 1, 1, c.answer})
        .Expect({0x01})
        .Reply({0x00})
        .Expect({0x01})
        .Reply({120});
    EXPECT_EQ(device.ShiftMotor(c.motor, c.steps), c.result) << c.name;
    EXPECT_TRUE(link.Done()) << c.name << ": " << link.Problems().join(u'\n').toStdString();
    EXPECT_EQ(c.motor == 0 ? device.CarriagePosition : device.WheelPosition, c.positionAfter)
        << c.name;
    EXPECT_EQ(c.motor == 0 ? device.WheelPosition : device.CarriagePosition, 1000) << c.name;
    EXPECT_EQ(LogEntries(device).last().startsWith("steps not passed"), c.stepsNotPassedLine)
        << c.name;
  }
}

TEST(DeviceShiftFaults, BadAnswersRaiseAndKeepThePosition) {
  const struct {
    const char *name;
    int motor;
    QByteArray answer;
    const char *message;
  } cases[] = {
      {"first acknowledgement", 0, Bytes({0}), "Incorrect device answer."},
      {"third acknowledgement", 0, Bytes({1, 1, 2}), "Incorrect device answer."},
      {"wheel answered 16", 1, Bytes({1, 1, 1, 16}), "Incorrect device answer."},
      {"wheel answered 17", 1, Bytes({1, 1, 1, 17}), "Incorrect device answer."},
      {"carriage answered 18", 0, Bytes({1, 1, 1, 18}), "Incorrect device answer."},
      {"carriage answered 19", 0, Bytes({1, 1, 1, 19}), "Incorrect device answer."},
      {"no final answer", 0, Bytes({1, 1, 1}), "Timeout error."},
  };
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    device.Opened = true;
    device.WriteLog = true;
    device.CarriagePosition = device.WheelPosition = 1000;
    link.Expect({uint8_t(0x21 | (c.motor << 2)), 0x00, 0x64, 15}).Reply(c.answer);
    EXPECT_EQ(ErrorOf([&] { device.ShiftMotor(c.motor, 100); }), c.message) << c.name;
    EXPECT_TRUE(link.Done()) << c.name << ": " << link.Problems().join(u'\n').toStdString();
    EXPECT_EQ(device.CarriagePosition, 1000) << c.name;
    EXPECT_EQ(device.WheelPosition, 1000) << c.name;
    EXPECT_EQ(LogEntries(device).last(), QString("ERROR\t") + c.message) << c.name;
  }
}

// The carriage position is known only after the carriage stopped at its
// initial limit, or after moves from a known position whose end the device
// saw; anything else (an error once the command went out, an answer it cannot
// account for) makes it unknown, and only the limit makes it known again.
TEST(DeviceCarriageKnown, OnlyTheLimitOrMovesSeenToCompleteKeepThePositionKnown) {
  const struct {
    const char *name;
    bool knownBefore;
    QByteArray replies;  // to a carriage shift of +100 steps
    bool knownAfter;
  } cases[] = {
      {"complete from a known position", true, Bytes({1, 1, 1, 2}), true},
      {"complete from an unknown position", false, Bytes({1, 1, 1, 2}), false},
      {"stopped short, steps read back", true, Bytes({1, 1, 1, 16, 0, 40}), true},
      {"stopped at the initial limit", false, Bytes({1, 1, 1, 17, 0, 40}), true},
      {"an answer it cannot account for", true, Bytes({1, 1, 1, 5, 0, 40}), false},
      {"a bad acknowledgement", true, Bytes({1, 0}), false},
      {"no final answer", true, Bytes({1, 1, 1}), false},
      {"no read-back after the limit", false, Bytes({1, 1, 1, 17}), false},
  };
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    device.Opened = true;
    device.CarriageKnown = c.knownBefore;
    link.Expect({0x21, 0x00, 0x64, 15});
    // Read-back requests are answered one byte at a time.
    const QByteArray head = c.replies.left(4), back = c.replies.mid(4);
    link.Reply(head);
    for (char b : back) link.Expect({0x01}).Reply(QByteArray(1, b));
    // Errors are ignored here, since only CarriageKnown is checked.
    try {
      device.ShiftMotor(TDevice::MotorCarriage, 100);
    } catch (const EAppError &) {
    }
    EXPECT_EQ(device.CarriageKnown, c.knownAfter) << c.name;
  }
}

// The program records that the carriage is in flux before each carriage
// command goes out; a record that cannot be made stops the move unsent.
TEST(DeviceCarriageKnown, EveryCarriageCommandIsAnnouncedFirst) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  device.Opened = true;
  device.CarriageKnown = true;
  QList<QByteArray> sentBeforeAnnouncement;
  // Each call records every byte written so far. The first carriage move sees nothing; a zero
  // shift and the wheel move make no call. The last move sees the bytes of the two commands before
  // it.
  device.BeforeCarriageMove = [&] { sentBeforeAnnouncement << link.Written(); };
  link.Expect({0x21, 0x00, 0x64, 15}).Reply({1, 1, 1, 2});
  link.Expect({0x25, 0x00, 0x64, 15}).Reply({1, 1, 1, 2});
  link.Expect({0x23, 0x00, 0x64, 15}).Reply({1, 1, 1, 2});
  EXPECT_EQ(device.ShiftMotor(TDevice::MotorCarriage, 100), 0);
  EXPECT_EQ(device.ShiftMotor(TDevice::MotorCarriage, 0), 0);  // nothing goes out
  EXPECT_EQ(device.ShiftMotor(TDevice::MotorWheel, 100), 0);   // the wheel: no record
  EXPECT_EQ(device.ShiftMotor(TDevice::MotorCarriage, -100), 0);
  EXPECT_TRUE(link.Done()) << link.Problems().join(u'\n').toStdString();
  ASSERT_EQ(sentBeforeAnnouncement.size(), 2);
  EXPECT_EQ(sentBeforeAnnouncement[0], QByteArray());
  EXPECT_EQ(sentBeforeAnnouncement[1], Bytes({0x21, 0x00, 0x64, 15, 0x25, 0x00, 0x64, 15}));
  EXPECT_TRUE(device.CarriageKnown);

  // A callback that throws stops the move before any byte goes out. The position stays 0, the net
  // of +100 and -100.
  device.BeforeCarriageMove = [] { throw EAppError("Cannot write file \"m\"."); };
  const QByteArray before = link.Written();
  EXPECT_EQ(ErrorOf([&] { device.ShiftMotor(TDevice::MotorCarriage, 100); }),
            "Cannot write file \"m\".");
  EXPECT_EQ(link.Written(), before);
  EXPECT_TRUE(device.CarriageKnown) << "nothing moved";
  EXPECT_EQ(device.CarriagePosition, 0);
}

TEST(DeviceShiftFaults, TheFinalAnswerMayTakeTenMinutes) {
  // The final answer at 600000 ms (ten minutes) is still accepted and one ms later is not, with
  // the wait crossing the tick wrap.
  TFakeClock clock(0xFFFFFFFFu - 5000);  // the wait crosses the tick wrap
  TScriptedLink link(&clock);
  TDevice device(&link, &clock);
  device.Opened = true;
  link.Expect({0x21, 0x00, 0x64, 15}).Reply({1, 1, 1}).Reply({2}, 600000);
  EXPECT_EQ(device.ShiftMotor(0, 100), 0);
  link.Expect({0x21, 0x00, 0x64, 15}).Reply({1, 1, 1}).Reply({2}, 600001);
  EXPECT_EQ(ErrorOf([&] { device.ShiftMotor(0, 100); }), "Timeout error.");
  // The timed-out second move adds nothing: the position keeps the 100 of the first.
  EXPECT_EQ(device.CarriagePosition, 100);
}

TEST(DeviceNotOpened, EveryCommandRefusesAndLogs) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  device.WriteLog = true;
  EXPECT_EQ(ErrorOf([&] { device.SetGains(16, 64); }), "Device is not opened.");
  EXPECT_EQ(ErrorOf([&] { device.ShiftMotor(0, 100); }), "Device is not opened.");
  // A zero shift is refused too, so the open check comes before the zero-shift return, and it is
  // logged like the others.
  EXPECT_EQ(ErrorOf([&] { device.ShiftMotor(1, 0); }), "Device is not opened.");
  EXPECT_EQ(ErrorOf([&] { device.Measure(1); }), "Device is not opened.");
  EXPECT_TRUE(link.Calls.isEmpty());
  EXPECT_EQ(LogEntries(device),
            (QStringList{"gain factors assignment\t16 x 64 = 1024", "ERROR\tDevice is not opened.",
                         "carriage shift\t0+100", "ERROR\tDevice is not opened.",
                         "filter wheel shift\t0+0", "ERROR\tDevice is not opened.", "measurement\t",
                         "ERROR\tDevice is not opened."}));
}

// --- filter and gain stepping ---------------------------------------------------------

TEST_F(DeviceProtocol, FilterSteppingFollowsTheTable) {
  // Records are transmission and wheel position. NextFilter moves to the next record's position,
  // so 0 to 400 is +400 (0x0190). From the last record at 800 it returns false and sends nothing.
  device.FilterTable = {{1.0, 0}, {0.1, 400}, {0.01, 800}};
  device.WheelPosition = 0;
  EXPECT_FLOAT_EQ(device.CurrentTransmission(), 1.0f);
  link.Expect({0x25, 0x01, 0x90, 15}).Reply({1, 1, 1, 2});
  EXPECT_TRUE(device.NextFilter());
  EXPECT_FLOAT_EQ(device.CurrentTransmission(), 0.1f);
  link.Expect({0x25, 0x01, 0x90, 15}).Reply({1, 1, 1, 2});
  EXPECT_TRUE(device.NextFilter());
  EXPECT_FALSE(device.NextFilter());
  link.Expect({0x27, 0x01, 0x90, 15}).Reply({1, 1, 1, 2});
  EXPECT_TRUE(device.PreviousFilter());
  EXPECT_EQ(device.WheelPosition, 400);
  // Between filters: the next lower and higher records.
  device.WheelPosition = 500;
  EXPECT_EQ(ErrorOf([&] { device.CurrentTransmission(); }), "Unknown filter transmission.");
  link.Expect({0x27, 0x00, 0x64, 15}).Reply({1, 1, 1, 2});
  EXPECT_TRUE(device.PreviousFilter());
  device.WheelPosition = 0;
  EXPECT_FALSE(device.PreviousFilter());
  device.WheelPosition = 900;
  EXPECT_FALSE(device.NextFilter());
  ExpectScriptDone();
}

TEST_F(DeviceProtocol, GainStepsHalveAndDoubleTheTotal) {
  // Going down from 16 x 64 and up from 1 x 1: the pairs met on the way.
  const QList<QPair<int, int>> down = {{16, 32}, {16, 16}, {16, 8}, {16, 4}, {16, 2},
                                       {16, 1},  {1, 8},   {1, 4},  {1, 2},  {1, 1}};
  const QList<QPair<int, int>> up = {{1, 2},  {1, 4},  {1, 8},   {1, 16},  {1, 32},
                                     {1, 64}, {16, 8}, {16, 16}, {16, 32}, {16, 64}};
  device.AmpF = 16;
  device.AmpI = 64;
  for (const auto &[f, i] : down) {
    ASSERT_TRUE(device.GainDown());
    EXPECT_EQ(device.AmpF, f);
    EXPECT_EQ(device.AmpI, i);
  }
  const qsizetype sent = link.Writes().size();
  EXPECT_FALSE(device.GainDown());
  for (const auto &[f, i] : up) {
    ASSERT_TRUE(device.GainUp());
    EXPECT_EQ(device.AmpF, f);
    EXPECT_EQ(device.AmpI, i);
  }
  EXPECT_FALSE(device.GainUp());
  // Each accepted step up is one write, and the refused steps at either end add none.
  EXPECT_EQ(link.Writes().size(), sent + up.size());  // the refused steps send nothing
}

}  // namespace

TEST(DeviceReadTimeout, EveryAnswerButTheFinalShiftAnswerAllowsThirtySeconds) {
  // A carriage move that stops short (acknowledgements, final answer, the two
  // read-backs of the steps not made), then a measurement (two bytes). One
  // answer at a time comes late; the final shift answer has its own ten minutes.
  const char *const answers[] = {
      "first acknowledgement", "second acknowledgement", "third acknowledgement", "high read-back",
      "low read-back",         "measurement low byte",   "measurement high byte"};
  for (int late = 0; late < 7; ++late) {
    for (const qint64 delay : {qint64(30000), qint64(30001)}) {
      // Only the answer numbered late gets the delay; all the others come at once. The final shift
      // answer always comes at 599000 ms, inside its ten minutes.
      const auto d = [&](int answer) { return answer == late ? delay : 0; };
      TScriptedLink link;
      TDevice device(&link, &link.Clock);
      device.Opened = true;
      link.Expect({0x21, 0x00, 0x64, 15})
          .Reply({1}, d(0))
          .Reply({1}, d(1))
          .Reply({1}, d(2))
          .Reply({16}, 599000)
          .Expect({1})
          .Reply({0}, d(3))
          .Expect({1})
          .Reply({40}, d(4));
      // Answer 16 with read-back 0 and 40 leaves 40 steps not made, so the carriage ends at 100 -
      // 40 = 60.
      const QString shift = ErrorOf([&] { device.ShiftMotor(0, 100); });
      link.Expect({0x50}).Reply({0x34}, d(5)).Expect({1}).Reply({0x02}, d(6));
      // The measurement runs only after a successful shift; otherwise the shift's error is the one
      // checked.
      const QString measure = shift.isEmpty() ? ErrorOf([&] { device.Measure(1); }) : QString();
      const QString error = shift.isEmpty() ? measure : shift;
      EXPECT_EQ(error, delay > 30000 ? "Timeout error." : "") << answers[late] << " " << delay;
      if (delay == 30000) {
        EXPECT_EQ(device.CarriagePosition, 60) << answers[late];
      }
    }
  }
}
