// The program's entry and its top-level error handler (application shell).
//
// runKorvel is all of main(): one running copy per user session (a later start asks the
// running copy to show its window and ends with 0, without opening the database), then the
// login window, whose construction is the start-up, and the event loop until it closes.
#pragma once

#include <QString>
#include <exception>

// Runs the program; returns its exit code (0 on every road that reaches the end; start-up
// ends the process itself with 1 when the database cannot be opened).
int runKorvel(int argc, char** argv);

// The top-level handler of what escapes a window: rolls the open transaction back, so that
// nothing half-done is committed by a later commit, then shows the error's text.
void reportEscapedException(std::exception_ptr exception);

// The text shown for an escaped exception: the engine's message, what() of a standard
// exception, or a general text.
QString exceptionText(std::exception_ptr exception);
