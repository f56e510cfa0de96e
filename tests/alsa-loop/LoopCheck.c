// Checks the veqloop ALSA PCM on its own: plays clicks at known frames through the loop's
// playback PCM and finds them on its capture PCM, as a duplex application would.
//
// A click played at playback frame P must come back at capture frame C with
//     C - P + (playback hardware pointer - capture hardware pointer) == delay,
// the pointers taken at one moment: the two streams start at slightly different times, as
// on any card whose streams are not linked, and the pointers say by how much. Within a run
// C - P is the same for every click; every click is the only sound on the cable.
//
// Usage: veq_alsa_loop_check (with ALSA_CONFIG_PATH naming the PCMs of check-loop.sh)

#include <alsa/asoundlib.h>

#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define CHANNELS 2
#define CLICKS_PER_RUN 10
#define RUNS 2

typedef struct
{
    const char* pcm;
    long long delay;             // as configured for that PCM in check-loop.sh
    unsigned int rate;
    snd_pcm_format_t playFormat, captureFormat;
    snd_pcm_access_t access;
    snd_pcm_uframes_t period;
    unsigned int periods;
    int likeJuce;                // started by the first read and write, never stopped for an xrun
} Case;

// Buffers of 20 ms and more: this program must keep up with the loop's clock, and a busy
// virtual machine can stall even a real-time thread for several milliseconds.
static const Case cases[] =
{
    { "veqloop",       1000, 48000, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,   256,  8,  0 },
    { "veqloop",       1000, 48000, SND_PCM_FORMAT_S16_LE,   SND_PCM_FORMAT_S32_LE,   SND_PCM_ACCESS_MMAP_INTERLEAVED, 1024, 3,  0 },
    { "veqloop",       1000, 48000, SND_PCM_FORMAT_S32_LE,   SND_PCM_FORMAT_S16_LE,   SND_PCM_ACCESS_RW_INTERLEAVED,   64,   16, 0 },
    { "veqloop_short", 37,   44100, SND_PCM_FORMAT_S24_LE,   SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_MMAP_INTERLEAVED, 2048, 2,  0 },
    { "veqloop",       1000, 48000, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,   1024, 4,  1 },
};

// The click: one frame, a different value on each channel, exact in every format.
static const float clickFrame[CHANNELS] = { 0.5f, -0.25f };

static int failures = 0;

static void fail (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    fprintf (stderr, "FAIL: ");
    vfprintf (stderr, format, args);
    fprintf (stderr, "\n");
    va_end (args);
    ++failures;
}

//==============================================================================
static void pack (snd_pcm_format_t format, const float* in, void* out, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
    {
        switch (format)
        {
            case SND_PCM_FORMAT_S16_LE: ((int16_t*) out)[i] = (int16_t) (in[i] * 32768.0f); break;
            case SND_PCM_FORMAT_S24_LE: ((int32_t*) out)[i] = (int32_t) (in[i] * 8388608.0f); break;
            case SND_PCM_FORMAT_S32_LE: ((int32_t*) out)[i] = (int32_t) ((double) in[i] * 2147483648.0); break;
            default:                    ((float*) out)[i] = in[i]; break;
        }
    }
}

static void unpack (snd_pcm_format_t format, const void* in, float* out, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
    {
        switch (format)
        {
            case SND_PCM_FORMAT_S16_LE: out[i] = ((const int16_t*) in)[i] / 32768.0f; break;
            case SND_PCM_FORMAT_S24_LE: out[i] = ((const int32_t*) in)[i] / 8388608.0f; break;
            case SND_PCM_FORMAT_S32_LE: out[i] = (float) (((const int32_t*) in)[i] / 2147483648.0); break;
            default:                    out[i] = ((const float*) in)[i]; break;
        }
    }
}

static snd_pcm_t* openStream (const Case* c, snd_pcm_stream_t direction)
{
    const snd_pcm_format_t format = direction == SND_PCM_STREAM_PLAYBACK ? c->playFormat : c->captureFormat;
    snd_pcm_t* pcm = NULL;
    snd_pcm_hw_params_t* hw;
    snd_pcm_sw_params_t* sw;
    snd_pcm_hw_params_alloca (&hw);
    snd_pcm_sw_params_alloca (&sw);
    snd_pcm_uframes_t boundary;
    int err;

    if ((err = snd_pcm_open (&pcm, c->pcm, direction, 0)) < 0
         || (err = snd_pcm_hw_params_any (pcm, hw)) < 0
         || (err = snd_pcm_hw_params_set_access (pcm, hw, c->access)) < 0
         || (err = snd_pcm_hw_params_set_format (pcm, hw, format)) < 0
         || (err = snd_pcm_hw_params_set_channels (pcm, hw, CHANNELS)) < 0
         || (err = snd_pcm_hw_params_set_rate (pcm, hw, c->rate, 0)) < 0
         || (err = snd_pcm_hw_params_set_period_size (pcm, hw, c->period, 0)) < 0
         || (err = snd_pcm_hw_params_set_periods (pcm, hw, c->periods, 0)) < 0
         || (err = snd_pcm_hw_params (pcm, hw)) < 0
         || (err = snd_pcm_sw_params_current (pcm, sw)) < 0
         || (err = snd_pcm_sw_params_get_boundary (sw, &boundary)) < 0
         || (err = snd_pcm_sw_params_set_start_threshold (pcm, sw, c->likeJuce ? c->period : boundary)) < 0
         || (c->likeJuce && (err = snd_pcm_sw_params_set_stop_threshold (pcm, sw, boundary)) < 0)
         || (c->likeJuce && (err = snd_pcm_sw_params_set_silence_size (pcm, sw, boundary)) < 0)
         || (err = snd_pcm_sw_params (pcm, sw)) < 0)
    {
        fail ("%s: cannot open %s for %s: %s", c->pcm, snd_pcm_format_name (format),
              snd_pcm_stream_name (direction), snd_strerror (err));

        if (pcm != NULL)
            snd_pcm_close (pcm);

        return NULL;
    }

    return pcm;
}

static snd_pcm_sframes_t writeFrames (const Case* c, snd_pcm_t* pcm, const float* frames, snd_pcm_uframes_t count)
{
    char bytes[count * CHANNELS * 4];
    pack (c->playFormat, frames, bytes, count * CHANNELS);
    return c->access == SND_PCM_ACCESS_MMAP_INTERLEAVED ? snd_pcm_mmap_writei (pcm, bytes, count)
                                                        : snd_pcm_writei (pcm, bytes, count);
}

static snd_pcm_sframes_t readFrames (const Case* c, snd_pcm_t* pcm, float* frames, snd_pcm_uframes_t count)
{
    char bytes[count * CHANNELS * 4];
    const snd_pcm_sframes_t got = c->access == SND_PCM_ACCESS_MMAP_INTERLEAVED ? snd_pcm_mmap_readi (pcm, bytes, count)
                                                                               : snd_pcm_readi (pcm, bytes, count);
    if (got > 0)
        unpack (c->captureFormat, bytes, frames, (size_t) got * CHANNELS);

    return got;
}

/** Playback hardware pointer minus capture's, both taken within one frame of the loop's clock:
    the playback pointer read before and after the capture pointer must agree. */
static int pointerDistance (snd_pcm_t* play, snd_pcm_t* capture, long long written, long long read,
                            long long buffer, long long* distance)
{
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const snd_pcm_sframes_t before = snd_pcm_avail (play);
        const snd_pcm_sframes_t captured = snd_pcm_avail (capture);
        const snd_pcm_sframes_t after = snd_pcm_avail (play);

        if (before < 0 || captured < 0 || after < 0)
            return -1;

        if (before == after)
        {
            *distance = (written - buffer + before) - (read + captured);
            return 0;
        }
    }

    return -1;
}

//==============================================================================
/** One run: start both streams, loop audio through as a duplex application, return C - P
    for each click in offsets. */
static int runOnce (const Case* c, snd_pcm_t* play, snd_pcm_t* capture, long long* offsets, long long* distance)
{
    const long long buffer = (long long) (c->period * c->periods);
    const long long spacing = c->delay + buffer + 333;  // farther apart than any click travels
    const long long firstClick = buffer + 17;
    const long long lastClick = firstClick + (CLICKS_PER_RUN - 1) * spacing;
    const long long end = lastClick + spacing;
    float frames[c->period * CHANNELS];
    long long written = 0, read = 0, found = 0;

    if (snd_pcm_prepare (play) < 0 || snd_pcm_prepare (capture) < 0)
        return fail ("%s: prepare failed", c->pcm), -1;

    // Fill the playback buffer with silence and start by hand, as jackd does; or let the
    // first read and write start the streams, as JUCE does (with two periods of silence
    // ahead, so that a late wake-up of this program cannot cost it a lap of the ring).
    memset (frames, 0, sizeof frames);

    if (c->likeJuce)
    {
        for (int p = 0; p < 2; ++p, written += (long long) c->period)
            if (writeFrames (c, play, frames, c->period) != (snd_pcm_sframes_t) c->period)
                return fail ("%s: prefill failed", c->pcm), -1;
    }
    else
    {
        for (unsigned int p = 0; p < c->periods; ++p, written += (long long) c->period)
            if (writeFrames (c, play, frames, c->period) != (snd_pcm_sframes_t) c->period)
                return fail ("%s: prefill failed", c->pcm), -1;

        if (snd_pcm_start (capture) < 0 || snd_pcm_start (play) < 0)
            return fail ("%s: start failed", c->pcm), -1;

        if (pointerDistance (play, capture, written, read, buffer, distance) < 0)
            return fail ("%s: cannot read the hardware pointers", c->pcm), -1;
    }

    while (read < end)
    {
        snd_pcm_sframes_t n = readFrames (c, capture, frames, c->period);

        if (n != (snd_pcm_sframes_t) c->period)
            return fail ("%s: capture read returned %ld (%s)", c->pcm, (long) n, n < 0 ? snd_strerror ((int) n) : ""), -1;

        for (long long i = 0; i < n; ++i)
        {
            const float* f = frames + i * CHANNELS;

            if (f[0] == 0.0f && f[1] == 0.0f)
                continue;

            const long long click = firstClick + found * spacing;

            if (found >= CLICKS_PER_RUN || f[0] != clickFrame[0] || f[1] != clickFrame[1])
                return fail ("%s: unexpected sound (%g, %g) at capture frame %lld", c->pcm, f[0], f[1], read + i), -1;

            offsets[found++] = read + i - click;
        }

        read += n;

        memset (frames, 0, sizeof frames);

        for (long long i = 0; i < (long long) c->period; ++i)
            if ((written + i - firstClick) % spacing == 0 && written + i <= lastClick && written + i >= firstClick)
                memcpy (frames + i * CHANNELS, clickFrame, sizeof clickFrame);

        n = writeFrames (c, play, frames, c->period);

        if (n != (snd_pcm_sframes_t) c->period)
            return fail ("%s: playback write returned %ld (%s)", c->pcm, (long) n, n < 0 ? snd_strerror ((int) n) : ""), -1;

        written += n;

        if (c->likeJuce && written == 3 * n && pointerDistance (play, capture, written, read, buffer, distance) < 0)
            return fail ("%s: cannot read the hardware pointers", c->pcm), -1;
    }

    if (found != CLICKS_PER_RUN)
        return fail ("%s: %lld of %d clicks came back", c->pcm, found, CLICKS_PER_RUN), -1;

    return 0;
}

/** An application that stops serving the streams for longer than their buffers must see
    them stop with an xrun, as on a card, and must be able to start them again. */
static void checkXrun (const Case* c, snd_pcm_t* play, snd_pcm_t* capture)
{
    usleep ((useconds_t) (3 * c->period * c->periods * 1000000ULL / c->rate));

    if (snd_pcm_avail (play) != -EPIPE)
        fail ("%s: playback left unserved did not report an underrun", c->pcm);

    if (snd_pcm_avail (capture) != -EPIPE)
        fail ("%s: capture left unserved did not report an overrun", c->pcm);

    snd_pcm_drop (play);
    snd_pcm_drop (capture);
}

int main (void)
{
    int passed = 0, failed = 0;
    setvbuf (stdout, NULL, _IOLBF, 0);

    // Served in time like an audio thread, where the system allows it: a check on a busy
    // machine must not fail for a scheduling hiccup.
    struct sched_param priority = { .sched_priority = 10 };
    sched_setscheduler (0, SCHED_FIFO, &priority);

    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
    {
        const Case* c = cases + k;
        const int failuresBefore = failures;
        snd_pcm_t* play = openStream (c, SND_PCM_STREAM_PLAYBACK);
        snd_pcm_t* capture = openStream (c, SND_PCM_STREAM_CAPTURE);

        if (play != NULL && capture != NULL)
        {
            printf ("%s delay %lld at %u Hz, %s -> %s, %s, %lu x %u:\n", c->pcm, c->delay, c->rate,
                    snd_pcm_format_name (c->playFormat), snd_pcm_format_name (c->captureFormat),
                    snd_pcm_access_name (c->access), (unsigned long) c->period, c->periods);

            for (int run = 0; run < RUNS; ++run)
            {
                long long offsets[CLICKS_PER_RUN], distance = 0;

                if (runOnce (c, play, capture, offsets, &distance) < 0)
                    break;

                printf ("  run %d: pointer distance %lld, click offsets", run + 1, distance);

                for (int i = 0; i < CLICKS_PER_RUN; ++i)
                {
                    printf (" %lld", offsets[i]);

                    if (offsets[i] + distance != c->delay)
                        fail ("%s: click %d came back at offset %lld with pointer distance %lld, not a delay of %lld",
                              c->pcm, i + 1, offsets[i], distance, c->delay);
                }

                printf ("\n");

                if (run == RUNS - 1 && ! c->likeJuce)
                    checkXrun (c, play, capture);
                else
                {
                    snd_pcm_drop (play);
                    snd_pcm_drop (capture);
                }
            }
        }

        if (play != NULL)
            snd_pcm_close (play);

        if (capture != NULL)
            snd_pcm_close (capture);

        if (failures == failuresBefore)
            ++passed;
        else
            ++failed;
    }

    printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
