#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/types.h>
#include <vector>

/** Opens files, folders and web addresses in the desktop's default application through the
    desktop's opener, xdg-open.

    The opener gets the path or address as one argument, with no shell in between, so that
    every character reaches it as it is. It runs on its own and is reaped on the message
    thread without being waited for. When there is no opener, or the opener ends without
    having opened the target, a message box says so and gives the full path or address.
*/
class DesktopOpener : private juce::Timer
{
public:
    DesktopOpener() = default;
    ~DesktopOpener() override;

    /** Starts the opener for a full path or a web address; false when it could not start. */
    bool open (const juce::String& target);

    /** Openers started here that haven't ended yet. */
    int getNumRunning() const noexcept { return (int) running.size(); }

    static constexpr const char* openerName = "xdg-open";
    static constexpr const char* failureTitle = "Couldn't open";

    /** The message of the box shown when nothing could open the target. */
    static juce::String getFailureMessage (const juce::String& target);

private:
    struct Opener
    {
        pid_t pid;
        juce::String target;
    };

    void timerCallback() override;
    static void reportFailure (const juce::String& target, const juce::String& why);

    std::vector<Opener> running;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopOpener)
};
