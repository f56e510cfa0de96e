#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Keeps one running copy of the program per user. The first copy holds a lock in a folder
    only the user can reach and listens on a socket beside it; a later start by the same
    user finds the lock taken, hands its command line over through the socket and ends.
    Other users have folders of their own and so copies of their own.

    A copy that is closing takes no start: it answers that it is closing, and the start
    waits for it to let the lock go and then runs as the user's copy itself. A copy that
    could not listen says so in its lock file, so that a later start ends at once instead
    of waiting for an answer that cannot come.
*/
class UserInstanceGuard : private juce::Thread
{
public:
    enum class Outcome
    {
        claimed, // this is the user's only copy; later starts reach it
        handedOver, // another copy runs and has taken the command line
        noAnswer, // another copy holds the lock but did not take the hand-over
        unguarded // no private folder could be found: this copy runs without a lock
    };

    /** Claims the lock in folder, or hands commandLine to the copy that holds it. Command
        lines that later starts hand to this copy go to onHandOver, on the message thread.
        folder must be reachable by this user only (see findPrivateFolder).
    */
    UserInstanceGuard (const juce::File& folder, const juce::String& name, const juce::String& commandLine,
        std::function<void (const juce::String&)> onHandOver);
    ~UserInstanceGuard() override;

    Outcome getOutcome() const noexcept { return outcome; }

    /** Why a claimed copy cannot take later starts, or why a start got no answer; empty
        when nothing went wrong.
    */
    const juce::String& getProblem() const noexcept { return problem; }

    /** From now on every start is answered with "closing" and runs once this copy has
        gone, including starts whose hand-over waits for the message thread. Message thread.
    */
    void setClosing();

    /** Where the lock goes: the user's runtime folder ($XDG_RUNTIME_DIR) when it is set and
        private, otherwise a folder of the program's own in the temporary folder, made
        private to this user. Empty when neither can be had.
    */
    static juce::File findPrivateFolder (const juce::String& name);

    /** True for a real folder (no link) that belongs to this user and that nobody else
        may enter, read or write.
    */
    static bool isPrivateFolder (const juce::File& folder);

    /** How long a second start waits for the first to answer. */
    static constexpr int handOverTimeoutMs = 5000;

    /** How long a start waits for a closing copy to end: a sanitized build on a busy
        machine has taken over 20 s to save and end.
    */
    static constexpr int closingCopyTimeoutMs = 60000;

private:
    enum class Answer
    {
        none,
        taken,
        closing
    };

    void run() override;
    bool claim();
    bool waitForClaim (int timeoutMs);
    bool listen();
    void writeState (const juce::String& state);
    juce::String readState() const;
    Answer handOver (const juce::String& commandLine) const;
    void receiveFrom (int connection);

    const juce::File lockFile, socketFile;
    const std::function<void (const juce::String&)> onHandOver;
    Outcome outcome = Outcome::unguarded;
    juce::String problem;
    int lockFd = -1, listenFd = -1;
    int wakeFds[2] = { -1, -1 };
    std::atomic<bool> closing { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserInstanceGuard)
    JUCE_DECLARE_NON_COPYABLE (UserInstanceGuard)
};
