// dbException and the engine's error classes.
//
// The engine reports every error through dbDatabase::reportError with one of these classes;
// some classes only print to standard error, the others also throw dbException. Class 0 is
// the engine assertion: a broken internal invariant or a typed cursor read without a record.
#pragma once

#include <cstdint>

// DO NOT RENUMBER: callers test errorClass.
enum dbErrorClass : int {
    dbNoError = 0,             // also: engine assertion
    dbQueryError = 1,          // printed, not thrown
    dbArithmeticError = 2,
    dbIndexOutOfRangeError = 3,
    dbDatabaseOpenError = 4,   // printed, not thrown
    dbFileError = 5,
    dbOutOfMemoryError = 6,
    dbDeadlock = 7,
    dbNullReferenceError = 8,
    dbLockRevoked = 9,
    dbFileLimitExceeded = 10,  // nothing printed, not thrown
    dbInconsistentInverseReference = 11,  // printed, not thrown
    dbDatabaseReadOnly = 12,
};

class dbException {
  public:
    dbException(int errorClass, const char* message = nullptr, int argument = 0);
    dbException(const dbException& other);
    dbException& operator=(const dbException& other);
    ~dbException();

    int getErrCode() const { return errorClass; }
    const char* getMsg() const { return message; }
    int getArg() const { return argument; }
    // A file error whose system error says the disk (or the user's quota) has no room left.
    bool diskFull() const;
    // The file error of a handle whose database file was removed, or replaced by another file,
    // at its path while the handle had it open (dbDatabase::lostFileMessage): nothing this
    // handle stores can reach the file at the path any more.
    bool fileLost() const;

    int errorClass;
    char* message;  // own copy, or null
    int argument;
};

// Engine assertion: throws dbException(0) when the condition is false.
inline void dbAssert(bool condition) {
    if (!condition) throw dbException(0);
}

// Fatal assertion of the operating-system layer: prints "Assertion failed: <cond>, file
// <file>, line <n>" to standard error and ends the process. Only for states the process
// cannot continue from (a wait primitive returning an impossible result).
[[noreturn]] void dbFatalAssert(const char* condition, const char* file, int line);
#define DB_FATAL_ASSERT(cond) ((cond) ? (void)0 : dbFatalAssert(#cond, __FILE__, __LINE__))
