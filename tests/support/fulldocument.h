#pragma once
// A configuration document with every setting of the driver: 44 locations in
// banks 8, 201, 4, 3, 5 and 6, and values that differ from the simulated
// driver's own.
inline constexpr const char* kFullDocument = R"({
  "format": "novira-driver-config", "version": 1,
  "addressMode": "multiple", "busPower": "disable", "ntcTriggerPoint": 95,
  "outputCurrent": {"ch1": 1500, "ch2": 700, "ch3": 1800},
  "constantLumen": {"enabled": true, "operatingSeconds": 1,
    "curve": [{"kHours": 5, "percent": 100}, {"kHours": 10, "percent": 90}, {"kHours": 20, "percent": 80},
              {"kHours": 30, "percent": 70}, {"kHours": 30, "percent": 60}, {"kHours": 50, "percent": 50},
              {"kHours": 60, "percent": 30}, {"kHours": 255, "percent": 10}]},
  "timerDim": {"mode": "midnight-centric", "midnightShift": 30,
    "steps": [{"time": "16:00", "percent": 80, "fadeSeconds": 2}, {"time": "20:00", "percent": 60, "fadeSeconds": 0},
              {"time": "01:00", "percent": 40, "fadeSeconds": 10}, {"time": "03:00", "percent": 20, "fadeSeconds": 1},
              {"time": "05:00", "percent": 0, "fadeSeconds": 5}]}
})";
