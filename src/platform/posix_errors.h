// The POSIX back end's translation of errno into the Windows system error codes of the seam
// (platform/error_codes.h). Built only with posix.cpp; the unit tests call it directly.
#pragma once

// The Windows system error code for an errno value. `creating` tells a file creation, where a
// missing name means a missing directory on the way.
[[nodiscard]] int WindowsErrorCode(int error, bool creating);
