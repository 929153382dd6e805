#pragma once

#include "protocol/dali/dalitarget.h"

#include <QByteArray>

#include <optional>

// Frames of the serial DALI interface tool: address byte, data byte, mode byte.
namespace toolframe {

// DALI forward frame address bytes used by the tool.
constexpr int kSetDtr1 = 0xC3;       // DTR1 := data (memory bank)
constexpr int kSetDtr0 = 0xA3;       // DTR0 := data (location)
constexpr int kWriteMemory = 0xC7;   // WRITE MEMORY LOCATION (answer) with data
constexpr int kBroadcastCmd = 0xFF;  // broadcast command follows in the data byte
constexpr int kBroadcastDapc = 0xFE; // broadcast direct arc power
// Addressed commands and direct arc power take their address byte from a
// DaliTarget (2A+1 and 2A); these two are its broadcast values.

// Broadcast command codes.
constexpr int kEnableWriteMemory = 0x81;
constexpr int kReadMemoryLocation = 0xC5;
constexpr int kQueryStatus = 0x90;
constexpr int kRecallMaxLevel = 0x05;
constexpr int kQueryControlGearPresent = 0x91; // answer 0xFF: yes
constexpr int kGearPresentAnswer = 0xFF;
constexpr int kQueryContentDtr0 = 0x98; // answer: the driver's DTR0
// Broadcast: every driver without a short address answers 0xFF.
constexpr int kQueryMissingShortAddress = 0x96;
constexpr int kQueryVersionNumber = 0x97;   // answer: the IEC 62386-102 version (as bank 0's)
constexpr int kQueryDeviceType = 0x99;      // answer: the device type (6: LED modules)
constexpr int kQueryPhysicalMinimum = 0x9A; // answer: the lowest level the gear can give

// Commands to one driver (address byte 2A+1) or to all (0xFF).
constexpr int kOff = 0x00;
constexpr int kStoreDtrAsShortAddress = 0x80; // twice
constexpr int kQueryActualLevel = 0xA0;
constexpr int kQueryRandomAddressH = 0xC2;
constexpr int kQueryRandomAddressM = 0xC3;
constexpr int kQueryRandomAddressL = 0xC4;
constexpr int kRecallMinLevel = 0x06;
constexpr int kGoToScene = 0x10; // + scene 0..15

// The standard settings (IEC 62386-102). Configuration commands, sent twice
// as the tool's pair, most after DTR0 := value.
constexpr int kSetMaxLevel = 0x2A;
constexpr int kSetMinLevel = 0x2B;
constexpr int kSetSystemFailureLevel = 0x2C;
constexpr int kSetPowerOnLevel = 0x2D;
constexpr int kSetFadeTime = 0x2E;         // DTR0 0..15
constexpr int kSetFadeRate = 0x2F;         // DTR0 1..15
constexpr int kSetExtendedFadeTime = 0x30; // DTR0 bits 6..4 multiplier, 3..0 base
constexpr int kSetScene = 0x40;            // + scene; DTR0 the level (255 removes)
constexpr int kRemoveFromScene = 0x50;     // + scene
constexpr int kAddToGroup = 0x60;          // + group
constexpr int kRemoveFromGroup = 0x70;     // + group
// Their queries (mode 3).
constexpr int kQueryMaxLevel = 0xA1;
constexpr int kQueryMinLevel = 0xA2;
constexpr int kQueryPowerOnLevel = 0xA3;
constexpr int kQuerySystemFailureLevel = 0xA4;
constexpr int kQueryFadeTimeRate = 0xA5; // upper four bits the time, lower four the rate
constexpr int kQueryExtendedFadeTime = 0xA8;
constexpr int kQuerySceneLevel = 0xB0; // + scene; 255: not in the scene
constexpr int kQueryGroupsLow = 0xC0;  // groups 0..7, one bit each
constexpr int kQueryGroupsHigh = 0xC1; // groups 8..15

// Special commands of the random-address search: the address byte is the
// command, the data byte its value; every driver on the bus hears them.
constexpr int kTerminate = 0xA1;
constexpr int kInitialise = 0xA5; // twice; data 0x00 all, 0xFF without short address, 2A+1 one
constexpr int kRandomise = 0xA7;  // twice
constexpr int kCompare = 0xA9;    // answer 0xFF: random address <= search address
constexpr int kWithdraw = 0xAB;
constexpr int kSearchAddrH = 0xB1;
constexpr int kSearchAddrM = 0xB3;
constexpr int kSearchAddrL = 0xB5;
constexpr int kProgramShortAddress = 0xB7; // 2A+1, or 0xFF to delete
constexpr int kVerifyShortAddress = 0xB9;  // 2A+1; answer 0xFF
constexpr int kInitialiseAll = 0x00;
constexpr int kInitialiseUnaddressed = 0xFF;
constexpr int kNoShortAddress = 0xFF; // PROGRAM SHORT ADDRESS / DTR0 value: none

// The lock byte of every memory bank and the value that unlocks it.
constexpr int kLockByteLocation = 0x02;
constexpr int kUnlockValue = 0x55;

// Status byte of a tool reply that means success.
constexpr int kStatusOk = 1;

// Builds a frame; nothing when a byte lies outside 0..255.
std::optional<QByteArray> make(int address, int data, int mode);

// The probe frame CMDCheckTool: QUERY STATUS to broadcast.
QByteArray checkTool();
// DAPC with a level 0..254 (255 is clamped away: it means "mask").
QByteArray dapc(int level, DaliTarget target = {});
// RECALL MAX LEVEL.
QByteArray recallMaxLevel(DaliTarget target = {});
// GO TO SCENE with a scene 0..15 (clamped).
QByteArray goToScene(int scene, DaliTarget target = {});

} // namespace toolframe
