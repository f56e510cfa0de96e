/*
 * Keeps a live copy of the audio part of the PipeWire graph, with its clock and default-device
 * settings, over one connection to the daemon. connect builds the object, whose constructor adds
 * one pw_init, and start makes the thread loop, context and core, hooks the core and registry
 * listeners and waits for two syncs. Registry and metadata callbacks run on the loop's thread,
 * write graph under graphLock and broadcast changes to ChangeListeners. A fatal core error marks
 * the connection dead and empties the graph; the destructor stops the loop before releasing
 * metadata, registry, core, context and loop, in that order.
 */
#include "PipeWireConnection.h"

#include <pipewire/extensions/metadata.h>

namespace
{
juce::String lookUp (const spa_dict* props, const char* key)
{
    if (props == nullptr)
        return {};

    return juce::String::fromUTF8 (spa_dict_lookup (props, key));
}

// Only the exact text "true" or "1" counts as set; anything else, an empty string for a missing
// key included, is false.
bool isTrue (const juce::String& value) { return value == "true" || value == "1"; }
}

// Built with new because the constructor is private. On failure the empty pointer returned drops
// the only owner, so the destructor releases whatever start had made so far.
std::shared_ptr<PipeWireConnection> PipeWireConnection::connect (juce::String& error)
{
    std::shared_ptr<PipeWireConnection> connection (new PipeWireConnection());

    if (! connection->start (error))
        return {};

    return connection;
}

PipeWireConnection::PipeWireConnection()
{
    // Counted by libpipewire: every connection may call it, and each deinit undoes one.
    pw_init (nullptr, nullptr);
}

bool PipeWireConnection::start (juce::String& errorText)
{
    loop = pw_thread_loop_new ("VEQ PipeWire", nullptr);

    // Each failure below returns with what was made left in the members; the destructor checks
    // each for nullptr and releases it.
    if (loop == nullptr)
    {
        errorText = "libpipewire could not make a thread loop";
        return false;
    }

    context = pw_context_new (pw_thread_loop_get_loop (loop), nullptr, 0);

    if (context == nullptr || pw_thread_loop_start (loop) < 0)
    {
        errorText = "libpipewire could not start (" + juce::String (strerror (errno)) + ")";
        return false;
    }

    {
        // The loop's thread already runs, so connecting and hooking the listeners happen under its
        // lock, which keeps callbacks out until the hooks are in place.
        const ScopedLock sl (*this);
        core = pw_context_connect (context, nullptr, 0);

        if (core == nullptr)
        {
            errorText = "No PipeWire daemon answers (" + juce::String (strerror (errno)) + ")";
            return false;
        }

        // One static table serves every connection; the listener's data pointer, this connection,
        // is what each callback casts back.
        static const pw_core_events events = []
        {
            pw_core_events e {};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = onCoreDone;
            e.error = onCoreError;
            return e;
        }();

        pw_core_add_listener (core, &coreListener, &events, this);

        static const pw_registry_events registryEvents = []
        {
            pw_registry_events e {};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = onGlobal;
            e.global_remove = onGlobalRemove;
            return e;
        }();

        // Binding the registry makes the daemon announce every object that exists through
        // onGlobal, then each new one as it comes.
        registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener (registry, &registryListener, &registryEvents, this);
    }

    // Twice: the first answer comes once the registry has told us every object, the second
    // once the metadata bound meanwhile have told us their properties.
    if (sync() && sync())
        return true;

    errorText = "The PipeWire daemon did not answer: " + getError();
    return false;
}

PipeWireConnection::~PipeWireConnection()
{
    // Stopping the loop first keeps its thread from running callbacks while the hooks and proxies
    // below are removed without the lock.
    if (loop != nullptr)
        pw_thread_loop_stop (loop);

    for (auto& [id, m] : metadata)
    {
        spa_hook_remove (&m->listener);
        pw_proxy_destroy (m->proxy);
    }

    metadata.clear();

    if (registry != nullptr)
    {
        spa_hook_remove (&registryListener);
        pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
    }

    if (core != nullptr)
    {
        spa_hook_remove (&coreListener);
        pw_core_disconnect (core);
    }

    if (context != nullptr)
        pw_context_destroy (context);

    if (loop != nullptr)
        pw_thread_loop_destroy (loop);

    pw_deinit();
}

juce::String PipeWireConnection::getError() const
{
    const juce::ScopedLock sl (graphLock);
    return error;
}

PipeWireGraph PipeWireConnection::getGraph() const
{
    const juce::ScopedLock sl (graphLock);
    return graph;
}

// Holding the loop's lock is required around pw_core_sync; pw_thread_loop_timed_wait releases it
// while waiting, so onCoreDone can run on the loop's thread and signal.
bool PipeWireConnection::sync (int timeoutMs)
{
    const ScopedLock sl (*this);

    if (! alive.load())
        return false;

    const int seq = pw_core_sync (core, PW_ID_CORE, 0);
    // With the default 2000 ms the deadline is the counter now plus 2000; the wait's argument is
    // in seconds, so the deadline is checked on each signal or at least about once a second.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (alive.load() && lastSyncDone < seq && juce::Time::getMillisecondCounter() < deadline)
        pw_thread_loop_timed_wait (loop, 1);

    // Only an answer to this sync or a later one counts, as the loop compares sequence numbers,
    // not just any done event.
    return alive.load() && lastSyncDone >= seq;
}

pw_proxy* PipeWireConnection::createLink (std::uint32_t outputPort, std::uint32_t inputPort)
{
    // Lingering off ties the link's life to its proxy or to this connection, as the header
    // promises.
    auto* props = pw_properties_new (PW_KEY_OBJECT_LINGER, "false", nullptr);
    pw_properties_setf (props, PW_KEY_LINK_OUTPUT_PORT, "%u", outputPort);
    pw_properties_setf (props, PW_KEY_LINK_INPUT_PORT, "%u", inputPort);

    auto* proxy = static_cast<pw_proxy*> (
        pw_core_create_object (core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));

    pw_properties_free (props);
    return proxy;
}

//==============================================================================
void PipeWireConnection::onCoreDone (void* data, std::uint32_t id, int seq)
{
    auto* self = static_cast<PipeWireConnection*> (data);

    // Done events for other ids answer no sync of ours and are ignored.
    if (id == PW_ID_CORE)
    {
        self->lastSyncDone = seq;
        pw_thread_loop_signal (self->loop, false);
    }
}

void PipeWireConnection::onCoreError (void* data, std::uint32_t id, int, int res, const char* message)
{
    auto* self = static_cast<PipeWireConnection*> (data);

    // Errors about single objects (a link refused) leave the connection as it is.
    if (id != PW_ID_CORE || res != -EPIPE)
        return;

    {
        // The message is stored and the graph emptied before alive is cleared, so whoever sees the
        // connection dead reads the reason and no stale graph.
        const juce::ScopedLock sl (self->graphLock);
        self->error = juce::String::fromUTF8 (message != nullptr ? message : strerror (-res));
        self->graph = {};
    }

    self->alive = false;
    // The signal wakes a waiting sync, which then returns false at once instead of at its
    // deadline.
    pw_thread_loop_signal (self->loop, false);
    self->sendChangeMessage();
}

void PipeWireConnection::onGlobal (
    void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props)
{
    auto* self = static_cast<PipeWireConnection*> (data);
    const juce::String typeName (type);
    // Types other than node, port and link leave the graph as it is and send no change message,
    // metadata included; metadata values announce themselves later through onMetadataProperty.
    bool changed = true;

    {
        const juce::ScopedLock sl (self->graphLock);

        if (typeName == PW_TYPE_INTERFACE_Node)
        {
            PipeWireGraph::Node node;
            node.name = lookUp (props, PW_KEY_NODE_NAME);
            node.description = lookUp (props, PW_KEY_NODE_DESCRIPTION);

            if (node.description.isEmpty())
                node.description = lookUp (props, PW_KEY_NODE_NICK);

            node.mediaClass = lookUp (props, PW_KEY_MEDIA_CLASS);
            self->graph.nodes[id] = node;
        }
        else if (typeName == PW_TYPE_INTERFACE_Port)
        {
            PipeWireGraph::Port port;
            // Ids arrive as text; a missing key reads as 0.
            port.nodeId = (std::uint32_t) lookUp (props, PW_KEY_NODE_ID).getLargeIntValue();
            port.isInput = lookUp (props, PW_KEY_PORT_DIRECTION) == "in";
            port.isMonitor = isTrue (lookUp (props, PW_KEY_PORT_MONITOR));
            port.isTerminal = isTrue (lookUp (props, PW_KEY_PORT_TERMINAL));
            port.name = lookUp (props, PW_KEY_PORT_NAME);
            port.channel = lookUp (props, PW_KEY_AUDIO_CHANNEL);
            self->graph.ports[id] = port;
        }
        else if (typeName == PW_TYPE_INTERFACE_Link)
        {
            self->graph.links[id] = { (std::uint32_t) lookUp (props, PW_KEY_LINK_OUTPUT_PORT).getLargeIntValue(),
                (std::uint32_t) lookUp (props, PW_KEY_LINK_INPUT_PORT).getLargeIntValue() };
        }
        else
        {
            changed = false;
        }
    }

    // Bound outside graphLock; only the "settings" and "default" metadata are followed, keyed by
    // their registry id so onGlobalRemove can release them.
    if (typeName == PW_TYPE_INTERFACE_Metadata)
    {
        const auto name = lookUp (props, PW_KEY_METADATA_NAME);

        if (name == "settings" || name == "default")
        {
            auto m = std::make_unique<Metadata>();
            m->owner = self;
            m->name = name;
            m->proxy = static_cast<pw_proxy*> (
                pw_registry_bind (self->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));

            static const pw_metadata_events metadataEvents = []
            {
                pw_metadata_events e {};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = onMetadataProperty;
                return e;
            }();

            // When the bind fails, m is dropped here and the metadata is not followed.
            if (m->proxy != nullptr)
            {
                pw_metadata_add_listener (
                    reinterpret_cast<pw_metadata*> (m->proxy), &m->listener, &metadataEvents, m.get());
                self->metadata[id] = std::move (m);
            }
        }
    }

    if (changed)
        self->sendChangeMessage();
}

void PipeWireConnection::onGlobalRemove (void* data, std::uint32_t id)
{
    auto* self = static_cast<PipeWireConnection*> (data);

    {
        const juce::ScopedLock sl (self->graphLock);
        // A registry id names one object, so erasing it from every map removes it wherever it was;
        // an unknown id erases nothing but still broadcasts.
        self->graph.nodes.erase (id);
        self->graph.ports.erase (id);
        self->graph.links.erase (id);
    }

    if (const auto found = self->metadata.find (id); found != self->metadata.end())
    {
        spa_hook_remove (&found->second->listener);
        pw_proxy_destroy (found->second->proxy);
        self->metadata.erase (found);
    }

    self->sendChangeMessage();
}

int PipeWireConnection::onMetadataProperty (
    void* data, std::uint32_t subject, const char* key, const char*, const char* value)
{
    auto* m = static_cast<Metadata*> (data);

    // Only properties on the core subject are settings; entries about single objects and null keys
    // are skipped.
    if (subject == PW_ID_CORE && key != nullptr)
    {
        m->owner->readSetting (m->name, key, juce::String::fromUTF8 (value));
        m->owner->sendChangeMessage();
    }

    return 0;
}

void PipeWireConnection::readSetting (
    const juce::String& metadataName, const juce::String& key, const juce::String& value)
{
    const juce::ScopedLock sl (graphLock);
    auto& clock = graph.clock;

    // Default-device values are JSON objects whose "name" field holds a node name; a value that
    // does not parse gives an empty name.
    if (metadataName == "default")
    {
        // {"name": "alsa_output.pci-0000_00_1f.3.analog-stereo"}
        const auto name = juce::JSON::parse (value)["name"].toString();

        if (key == "default.audio.sink")
            graph.defaultSinkName = name;
        else if (key == "default.audio.source")
            graph.defaultSourceName = name;

        return;
    }

    // Clock values are plain numbers: "48000" gives 48000, and text that is no number gives 0.
    const int number = value.getIntValue();

    if (key == "clock.rate")
        clock.rate = number;
    else if (key == "clock.quantum")
        clock.quantum = number;
    else if (key == "clock.min-quantum")
        clock.minQuantum = number;
    else if (key == "clock.max-quantum")
        clock.maxQuantum = number;
    else if (key == "clock.force-rate")
        clock.forceRate = number;
    else if (key == "clock.force-quantum")
        clock.forceQuantum = number;
    else if (key == "clock.allowed-rates")
    {
        // "[ 44100 48000 ]"
        clock.allowedRates.clear();

        // Brackets and commas go, the rest splits on spaces and only positive numbers stay: "[
        // 44100 48000 ]" gives 44100 and 48000. The list is cleared first so a shorter
        // announcement replaces the old one.
        for (const auto& item : juce::StringArray::fromTokens (value.removeCharacters ("[],"), " ", {}))
            if (item.getIntValue() > 0)
                clock.allowedRates.add (item.getIntValue());
    }
}
