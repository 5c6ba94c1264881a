/*
 * Each dbException keeps its own heap copy of its message, made on construction, copy and
 * assignment and freed on destruction, so an exception can outlive the text it was given; the file
 * also holds the file-error tests and the fatal assertion.
 */
#include "exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Returns a new[] copy that includes the zero byte, or null for null; the owner frees it with
// delete[].
char* copyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}
}  // namespace

dbException::dbException(int errorClass_, const char* message_, int argument_)
    : errorClass(errorClass_), message(copyText(message_)), argument(argument_) {}

bool dbException::diskFull() const {
    return errorClass == dbFileError && (argument == ENOSPC || argument == EDQUOT);
}

bool dbException::fileLost() const { return errorClass == dbFileError && argument == ESTALE; }

dbException::dbException(const dbException& other)
    : errorClass(other.errorClass), message(copyText(other.message)), argument(other.argument) {}

dbException& dbException::operator=(const dbException& other) {
    if (this != &other) {
        // Copying before the delete keeps the old message intact if the allocation throws.
        char* copy = copyText(other.message);
        delete[] message;
        message = copy;
        errorClass = other.errorClass;
        argument = other.argument;
    }
    return *this;
}

dbException::~dbException() { delete[] message; }

void dbFatalAssert(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}
