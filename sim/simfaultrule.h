#pragma once

#include "simdriver.h"

#include <QString>

#include <optional>

// A fault of the simulated tool given as text, for rehearsals by hand:
//
//   KIND@OP:BANK:LOCATION[xTIMES]
//
// KIND is `silent` (no reply), `status=N` (the reply is the failing status
// N), `answer=N` (the driver's answer byte is N: a wrong echo of a write, a
// wrong value read) or `store=N` (a write stores N and echoes the value
// sent). OP is `write` (WRITE MEMORY LOCATION at the location) or `read`
// (READ MEMORY LOCATION of it). TIMES is how many matching frames it hits
// (every one by default). Numbers are decimal or 0x-hexadecimal.
//
//   silent@write:5:13      answer=99@read:4:13      status=0@write:3:4x1
std::optional<SimFault> parseFaultRule(const QString& rule, QString* error = nullptr);
