#pragma once

#include "dalitarget.h"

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

} // namespace toolframe
