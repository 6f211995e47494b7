// Standard output: lines ended by CR LF, collected in a 128-byte buffer. On a console every
// line goes out as soon as it ends; elsewhere the buffer goes out whenever it fills, and once
// more at exit.
//
// These routines only hand back the system error code of a failure, and never end the run: the
// line writer that does, GuardedWriteLine, sits on top of them in io/failure.h, as does the
// I/O failure report, which must still be printed when standard output is what failed.
#pragma once

#include <string>

// Writes a console line; returns the system error code of a failed hand-over to the system, and
// 0 when every hand-over of the line succeeded.
[[nodiscard]] int TryWriteLine(const std::string& text);

// Hands whatever the buffer holds to the system; returns the system error code of a failure.
[[nodiscard]] int FlushOutput();
