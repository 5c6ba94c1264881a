// The fake environment of tests (platform test kit).
#include "fakeenvironment.h"

namespace {

Environment* currentInstalled = nullptr;

}  // namespace

// The fake installed before this one is remembered and reinstalled by the destructor, so nested
// fakes unwind in reverse order.
FakeEnvironment::FakeEnvironment() : m_previous(currentInstalled) {
    currentInstalled = this;
    setEnvironment(this);
}

FakeEnvironment::~FakeEnvironment() {
    currentInstalled = m_previous;
    setEnvironment(m_previous);
}

bool FakeEnvironment::open(const QString& fileOrAddress) {
    opened << fileOrAddress;
    return openSucceeds;
}

int FakeEnvironment::runAndWait(const QString& program, const QStringList& arguments,
                                const QString& workingFolder) {
    // The run is recorded before onRun is called, so it is runs.back() when onRun sees it; with no
    // onRun the exit code is 0.
    runs.push_back({program, arguments, workingFolder});
    return onRun ? onRun(runs.back()) : 0;
}

// Throwing ends the code under test at this point; the test catches ProcessExit to read the code.
void FakeEnvironment::exitProcess(int exitCode) { throw ProcessExit{exitCode}; }
