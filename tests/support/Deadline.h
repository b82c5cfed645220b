// Every test runs against a deadline. When one passes, the test program prints what is needed
// to see why from the log alone, then fails at once instead of waiting to be killed:
//  - what the test registered as evidence (a run's history, the simulator's log), gathered on
//    the GUI thread when its event loop still answers;
//  - the visible windows (registered by the widget test main);
//  - every thread's stack, taken by gdb attached to this process, where gdb is installed.
// The deadline comes from KESTROLA_TEST_DEADLINE (seconds) and is armed per test.
#pragma once

#include <QString>
#include <functional>

namespace testdeadline {

// Adds a source of evidence under a title; the returned id removes it again. Both on the GUI
// thread; the function is called there too, only when a deadline passes.
int AddEvidence(const QString& title, std::function<QString()> gather);
void RemoveEvidence(int id);

// A guard that keeps a source registered for its lifetime.
class TEvidence {
public:
    TEvidence(const QString& title, std::function<QString()> gather)
        : id_(AddEvidence(title, std::move(gather))) {}
    ~TEvidence() { RemoveEvidence(id_); }
    TEvidence(const TEvidence&) = delete;
    TEvidence& operator=(const TEvidence&) = delete;

private:
    int id_;
};

// Installs the per-test deadline into GoogleTest's listeners (from the test main, after
// InitGoogleTest). Without KESTROLA_TEST_DEADLINE, or with 0, no deadline is kept.
void Install();

// What a deadline prints before the program ends.
QString GatherEvidence(int answerMs);

// Prints the same evidence and every thread's stack now, under a heading that says why, and
// goes on: for a test's own deadline that fails the test without ending the program.
void PrintEvidence(const QString& why);

} // namespace testdeadline
