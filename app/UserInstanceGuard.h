#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Keeps one running copy of the program per user. The first copy holds a lock in a folder
    only the user can reach and listens on a socket beside it; a later start by the same
    user finds the lock taken, hands its command line over through the socket and ends.
    Other users have folders of their own and so copies of their own.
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

private:
    void run() override;
    bool claim();
    bool listen();
    Outcome handOver (const juce::String& commandLine) const;
    void receiveFrom (int connection);

    const juce::File lockFile, socketFile;
    const std::function<void (const juce::String&)> onHandOver;
    Outcome outcome = Outcome::unguarded;
    int lockFd = -1, listenFd = -1;
    int wakeFds[2] = { -1, -1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserInstanceGuard)
    JUCE_DECLARE_NON_COPYABLE (UserInstanceGuard)
};
