#include "AlsaStartProbe.h"
#include "support/NumberText.h"

#include <alsa/asoundlib.h>

#include <vector>

namespace AlsaStartProbe
{
namespace
{
    juce::String readHint (const void* hint, const char* field)
    {
        char* text = snd_device_name_get_hint (hint, field);
        const auto result = juce::String::fromUTF8 (text);
        ::free (text);
        return result;
    }

    struct PcmList
    {
        juce::StringArray names, ids;

        void add (const juce::String& name, const juce::String& id)
        {
            names.add (name);
            ids.add (id);
        }

        void moveToFront (const juce::String& id)
        {
            const auto index = ids.indexOf (id);
            ids.move (index, 0);
            names.move (index, 0);
        }
    };

    /** The framework's listing of ALSA PCMs (its ALSA type, not the sound-card-only one):
        the same names, in the same order, with the same numbers added to duplicates.
    */
    void listPcms (PcmList& inputs, PcmList& outputs)
    {
        void** hints = nullptr;

        if (snd_device_name_hint (-1, "pcm", &hints) == 0)
        {
            for (auto** h = hints; *h != nullptr; ++h)
            {
                const auto id = readHint (*h, "NAME");
                const auto description = readHint (*h, "DESC");
                const auto ioid = readHint (*h, "IOID");

                if (id.isEmpty() || id.startsWith ("default:") || id.startsWith ("sysdefault:")
                    || id.startsWith ("plughw:") || id == "null")
                    continue;

                auto name = description.replace ("\n", "; ");

                if (name.isEmpty())
                    name = id;

                if (ioid != "Output" && ! id.startsWith ("dmix"))
                    inputs.add (name, id);

                if (ioid != "Input" && ! id.startsWith ("dsnoop"))
                    outputs.add (name, id);
            }

            snd_device_name_free_hint (hints);
        }

        // The framework adds these two when the hints leave them out (after checking that
        // they have channels, which does not matter for finding an id by name).
        if (! outputs.ids.contains ("default"))
        {
            inputs.add ("Default ALSA Input", "default");
            outputs.add ("Default ALSA Output", "default");
        }

        if (! outputs.ids.contains ("pulse"))
        {
            inputs.add ("Pulseaudio input", "pulse");
            outputs.add ("Pulseaudio output", "pulse");
        }

        for (auto* list : { &inputs, &outputs })
        {
            list->moveToFront ("pulse");
            list->moveToFront ("default");
            list->names.appendNumbersToDuplicates (false, true);
        }
    }

    /** Closes the PCM on the thread that opened it, the only safe way with some plug-ins. */
    struct PcmHandle
    {
        ~PcmHandle()
        {
            if (pcm != nullptr)
            {
                snd_pcm_drop (pcm);
                snd_pcm_close (pcm);
            }
        }

        snd_pcm_t* pcm = nullptr;
    };

    /** Sets the PCM up as the framework's ALSA device would; false when it cannot. */
    bool configure (snd_pcm_t* pcm, const Request& request)
    {
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca (&hw);

        if (snd_pcm_hw_params_any (pcm, hw) < 0
            || snd_pcm_hw_params_set_access (pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
            return false;

        bool formatSet = false;

        for (const auto format : { SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S24_3LE,
                 SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S16_LE })
        {
            if (snd_pcm_hw_params_set_format (pcm, hw, format) >= 0)
            {
                formatSet = true;
                break;
            }
        }

        auto rate = request.sampleRate;
        auto channels = request.channels;
        unsigned int periods = 4;
        auto periodSize = (snd_pcm_uframes_t) request.bufferSize;
        int dir = 0;

        return formatSet && snd_pcm_hw_params_set_rate_near (pcm, hw, &rate, nullptr) >= 0
            && snd_pcm_hw_params_set_channels_near (pcm, hw, &channels) >= 0
            && snd_pcm_hw_params_set_periods_near (pcm, hw, &periods, &dir) >= 0
            && snd_pcm_hw_params_set_period_size_near (pcm, hw, &periodSize, &dir) >= 0
            && snd_pcm_hw_params (pcm, hw) >= 0 && snd_pcm_prepare (pcm) >= 0;
    }

    /** Fills the playback buffer with silence; false on an error other than a full buffer. */
    bool fillWithSilence (snd_pcm_t* pcm)
    {
        std::vector<char> silence ((size_t) snd_pcm_frames_to_bytes (pcm, 1024), 0);

        for (;;)
        {
            const auto written = snd_pcm_writei (pcm, silence.data(), 1024);

            if (written == -EAGAIN || written == 0)
                return true;

            if (written < 0)
                return false;
        }
    }
}

juce::String findPcmId (const juce::String& deviceName, bool isInput)
{
    PcmList inputs, outputs;
    listPcms (inputs, outputs);

    const auto& list = isInput ? inputs : outputs;
    return list.ids[list.names.indexOf (deviceName)];
}

int getTimeoutMs (const Request& request)
{
    // A working device moves its first period within a few periods; leave room for a
    // server to connect a new stream.
    const auto periodMs = 1000.0 * request.bufferSize / juce::jmax (1u, request.sampleRate);
    return 1500 + (int) (4.0 * periodMs);
}

juce::String check (const Request& request, int timeoutMs)
{
    PcmHandle handle;

    if (snd_pcm_open (&handle.pcm, request.pcmId.toRawUTF8(),
            request.isInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)
        < 0)
    {
        handle.pcm = nullptr;
        return {};
    }

    if (! configure (handle.pcm, request))
        return {};

    if (! request.isInput && ! fillWithSilence (handle.pcm))
        return {};

    if (snd_pcm_state (handle.pcm) != SND_PCM_STATE_RUNNING && snd_pcm_start (handle.pcm) < 0)
        return {};

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        snd_pcm_wait (handle.pcm, 20);
        const auto available = snd_pcm_avail_update (handle.pcm);

        // An overrun or underrun also means that audio moved.
        if (available > 0 || available == -EPIPE)
            return {};

        if (available < 0 && available != -EAGAIN)
            return juce::String ("failed when started: ") + snd_strerror ((int) available);
    }

    return juce::String (request.isInput ? "its input delivered no audio" : "its output took no audio") + " within "
        + NumberText::fixed (timeoutMs / 1000.0, 1) + " s";
}
}
