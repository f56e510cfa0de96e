#pragma once

#include "PipeWireGraph.h"

#include <juce_events/juce_events.h>

#include <pipewire/pipewire.h>

#include <atomic>
#include <memory>

/** One connection of the program's to the PipeWire daemon: a thread loop of its own, the
    core, and a copy of the audio part of the graph that the registry and the metadata keep
    up to date.

    Listeners hear, on the message thread, when the audio nodes or ports, the links or the
    clock settings change, and when the daemon has gone away. A connection whose daemon
    went away stays dead: a new one has to be made once the daemon is back.
*/
class PipeWireConnection : public juce::ChangeBroadcaster
{
public:
    /** A connection to the session's daemon, once it has told us the whole graph; nullptr
        with the reason when no daemon answers.
    */
    static std::shared_ptr<PipeWireConnection> connect (juce::String& error);

    ~PipeWireConnection() override;

    /** False once the daemon has gone away. */
    bool isAlive() const noexcept { return alive.load(); }

    /** Why the connection died, once it has. */
    juce::String getError() const;

    /** A copy of the graph as the connection knows it now. */
    PipeWireGraph getGraph() const;

    /** Waits until the daemon has answered everything asked before (new objects are in the
        graph); false when it did not within the time or the daemon went away.
    */
    bool sync (int timeoutMs = 2000);

    /** The loop's lock, which every call into libpipewire outside the loop's own thread holds. */
    class ScopedLock
    {
    public:
        explicit ScopedLock (PipeWireConnection& c)
            : loop (c.loop)
        {
            pw_thread_loop_lock (loop);
        }

        ~ScopedLock() { pw_thread_loop_unlock (loop); }

    private:
        pw_thread_loop* loop;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

    /** The core, for making objects on it. Under the lock. */
    pw_core* getCore() const noexcept { return core; }

    /** Links an output port to an input port, the link going with its proxy (or with the
        connection). Under the lock; nullptr when the factory refused.
    */
    pw_proxy* createLink (std::uint32_t outputPort, std::uint32_t inputPort);

private:
    PipeWireConnection();
    bool start (juce::String& error);

    static void onCoreDone (void* data, std::uint32_t id, int seq);
    static void onCoreError (void* data, std::uint32_t id, int seq, int res, const char* message);
    static void onGlobal (void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
        std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove (void* data, std::uint32_t id);
    static int onMetadataProperty (
        void* data, std::uint32_t subject, const char* key, const char* type, const char* value);

    void readSetting (const juce::String& metadataName, const juce::String& key, const juce::String& value);

    struct Metadata
    {
        PipeWireConnection* owner = nullptr;
        juce::String name;
        pw_proxy* proxy = nullptr;
        spa_hook listener {};
    };

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener {}, registryListener {};
    std::map<std::uint32_t, std::unique_ptr<Metadata>> metadata;

    std::atomic<bool> alive { true };
    int lastSyncDone = -1;

    // Written on the loop's thread, read on others.
    juce::CriticalSection graphLock;
    PipeWireGraph graph;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (PipeWireConnection)
};
