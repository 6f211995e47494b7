// The failure codes of the tool, each named once: the seam's routines return them (both back ends
// give them), and the I/O failure report turns them into its message (io/failure.cpp).
//
// A code is a Windows system error code, as GetLastError gives it: win32.cpp hands the system's
// own code on unchanged, and posix.cpp translates errno into the code Windows gives for the same
// condition. Only the codes that the tool names itself stand here; any other code the system
// gives passes through as a number. Free of system headers, so every part of the tool can use it.
#pragma once

// Windows system error codes (the ERROR_ names in windows.h; win32.cpp checks the values).
inline constexpr int InvalidFunctionCode = 1;           // ERROR_INVALID_FUNCTION
inline constexpr int FileNotFoundCode = 2;              // ERROR_FILE_NOT_FOUND
inline constexpr int PathNotFoundCode = 3;              // ERROR_PATH_NOT_FOUND
inline constexpr int TooManyOpenFilesCode = 4;          // ERROR_TOO_MANY_OPEN_FILES
inline constexpr int AccessDeniedCode = 5;              // ERROR_ACCESS_DENIED
inline constexpr int InvalidHandleCode = 6;             // ERROR_INVALID_HANDLE
inline constexpr int GeneralFailureCode = 31;           // ERROR_GEN_FAILURE
inline constexpr int SharingViolationCode = 32;         // ERROR_SHARING_VIOLATION
inline constexpr int InvalidParameterCode = 87;         // ERROR_INVALID_PARAMETER
inline constexpr int BrokenPipeCode = 109;              // ERROR_BROKEN_PIPE
inline constexpr int DiskFullCode = 112;                // ERROR_DISK_FULL
inline constexpr int FilenameTooLongCode = 206;         // ERROR_FILENAME_EXCED_RANGE
inline constexpr int FileTooLargeCode = 223;            // ERROR_FILE_TOO_LARGE
inline constexpr int IoDeviceCode = 1117;               // ERROR_IO_DEVICE
inline constexpr int CannotResolveFilenameCode = 1921;  // ERROR_CANT_RESOLVE_FILENAME

// The report's own codes, which no system call gives here. They come with the report's message
// table, and their numbers mean something else to Windows.
//
// A member write that completes with fewer bytes than asked: the report shows "Disk full".
inline constexpr int ShortWriteCode = 101;
// Reading past the end of a file of records, and reading a number from text: the tool does
// neither kind of reading, so these two never arise (see IoErrorText).
inline constexpr int ReadBeyondEndCode = 100;
inline constexpr int InvalidNumericInputCode = 106;
