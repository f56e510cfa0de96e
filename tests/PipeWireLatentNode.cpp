#include "PipeWireLatentNode.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/param/latency-utils.h>
#include <spa/pod/builder.h>

PipeWireLatentNode::PipeWireLatentNode (int delaySamples, int declaredSpread)
    : delayLine ((size_t) juce::jmax (1, delaySamples), 0.0f)
{
    pw_init (nullptr, nullptr);
    loop = pw_thread_loop_new ("veq-latent", nullptr);

    static const pw_filter_events events = []
    {
        pw_filter_events e {};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = onProcess;
        e.state_changed = [] (void* node, pw_filter_state, pw_filter_state state, const char*)
        { static_cast<PipeWireLatentNode*> (node)->state = state; };
        return e;
    }();

    filter = pw_filter_new_simple (pw_thread_loop_get_loop (loop), nodeName,
        pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Duplex", PW_KEY_MEDIA_ROLE, "DSP",
            PW_KEY_MEDIA_CLASS, "Audio/Duplex", PW_KEY_NODE_DESCRIPTION, description, PW_KEY_NODE_AUTOCONNECT, "false",
            nullptr),
        &events, this);

    // The delay, declared as a sound card declares its converters': on the playback side (the
    // input's latency towards the end of the way), none on the capture side. The graph carries
    // it to the ports linked to them.
    const auto addPort = [this, delaySamples, declaredSpread] (pw_direction direction, const char* name)
    {
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
        const spa_pod* params[2];

        for (const auto d : { SPA_DIRECTION_INPUT, SPA_DIRECTION_OUTPUT })
        {
            spa_latency_info info = SPA_LATENCY_INFO (d);

            if (d == SPA_DIRECTION_INPUT && direction == PW_DIRECTION_INPUT)
            {
                info.min_rate = (std::uint32_t) delaySamples;
                info.max_rate = (std::uint32_t) (delaySamples + declaredSpread);
            }

            params[d] = spa_latency_build (&builder, SPA_PARAM_Latency, &info);
        }

        return pw_filter_add_port (filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
            pw_properties_new (PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, name,
                PW_KEY_AUDIO_CHANNEL, "MONO", PW_KEY_PORT_TERMINAL, "true", PW_KEY_PORT_PHYSICAL, "true", nullptr),
            params, 2);
    };

    input = addPort (PW_DIRECTION_INPUT, "input_MONO");
    output = addPort (PW_DIRECTION_OUTPUT, "output_MONO");

    if (input == nullptr || output == nullptr
        || pw_filter_connect (
               filter, (pw_filter_flags) (PW_FILTER_FLAG_RT_PROCESS | PW_FILTER_FLAG_CUSTOM_LATENCY), nullptr, 0)
            < 0
        || pw_thread_loop_start (loop) < 0)
        return;

    // In the graph once it is paused there; it runs once linked.
    for (int waited = 0;
         waited < 5000 && state.load() != PW_FILTER_STATE_PAUSED && state.load() != PW_FILTER_STATE_STREAMING;
         waited += 10)
        juce::Thread::sleep (10);

    ready = state.load() == PW_FILTER_STATE_PAUSED || state.load() == PW_FILTER_STATE_STREAMING;
}

PipeWireLatentNode::~PipeWireLatentNode()
{
    if (loop != nullptr)
        pw_thread_loop_stop (loop);

    if (filter != nullptr)
        pw_filter_destroy (filter);

    if (loop != nullptr)
        pw_thread_loop_destroy (loop);
}

void PipeWireLatentNode::onProcess (void* data, spa_io_position* position)
{
    auto& node = *static_cast<PipeWireLatentNode*> (data);
    const auto frames = position != nullptr ? (std::uint32_t) position->clock.duration : 0u;
    const auto* in = static_cast<const float*> (pw_filter_get_dsp_buffer (node.input, frames));
    auto* out = static_cast<float*> (pw_filter_get_dsp_buffer (node.output, frames));

    if (const auto ms = node.sleepMs.exchange (0); ms > 0)
        juce::Thread::sleep (ms);

    for (std::uint32_t i = 0; out != nullptr && i < frames; ++i)
    {
        out[i] = node.delayLine[node.next];
        node.delayLine[node.next] = in != nullptr ? in[i] : 0.0f;
        node.next = (node.next + 1) % node.delayLine.size();
    }
}
