// An ALSA PCM that behaves like a sound card whose output is cabled to its input: whatever
// is played comes back on the capture side a fixed number of frames later. Both directions
// run off one clock (CLOCK_MONOTONIC counted at the loop's rate), so the delay is exact and
// never drifts, however long the streams run.
//
//   pcm_type.veqloop { lib "/path/to/libasound_module_pcm_veqloop.so" }
//   pcm.veqloop { type veqloop delay 1000 rate 48000 channels 2 name "veqloop" }
//
// Every PCM opened on the same loop name in one process shares one timeline and one cable.
// A frame that the playback hardware consumes at timeline frame X is the frame that the
// capture hardware takes in at timeline frame X + delay; where nothing was played the cable
// carries silence. Like a real card, the PCM tells only its buffer positions: how long the
// cable is, is for the measurement to find out.
//
// Samples cross the cable as float, so the two directions may use different formats.
// Little-endian formats only, as on the machines the tests run on.

// Always a module that alsa-lib loads with dlopen: its entry point is then found by name,
// not through the table that statically linked plug-ins use.
#ifndef PIC
 #define PIC
#endif

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#define NANOS_PER_SECOND 1000000000LL

// Loose enough for the openers in the tests (PipeWire's ALSA nodes, jackd, JUCE): periods of
// 64 to 8192 frames at any sample size, 2 to 16 of them.
#define MIN_PERIOD_FRAMES 64
#define MAX_PERIOD_FRAMES 8192
#define MIN_PERIODS 2
#define MAX_PERIODS 16

//==============================================================================
/** One cable, shared by the streams opened on its name. */
typedef struct Loop
{
    struct Loop* next;
    char* name;
    int users;
    int directionOpen[2];     // a card's PCM opens once per direction
    unsigned int rate, channels;
    long long delay;          // frames from playback to capture
    long long originNs;       // CLOCK_MONOTONIC time of timeline frame 0
    long long cells;          // length of the cable ring, a power of two
    float* samples;           // cells * channels
    long long* stamps;        // the timeline frame each cell holds; anything else reads as silence
} Loop;

/** Every loop of this process, and the lock for all of their cables and streams. */
static pthread_mutex_t loopLock = PTHREAD_MUTEX_INITIALIZER;
static Loop* loops = NULL;

typedef struct
{
    snd_pcm_ioplug_t io;
    Loop* loop;
    int timer;                // the poll descriptor: expires when the stream has work, like a card's interrupt
    int running;              // the hardware pointer moves
    int xrun;
    long long startFrame;     // timeline frame at which the hardware pointer was 0
    long long stoppedAt;      // the hardware pointer while it does not move
    snd_pcm_uframes_t boundary, availMin, stopThreshold;
    float* written;           // playback written before the start: buffer_size * channels
} Stream;

static long long nowNs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return t.tv_sec * NANOS_PER_SECOND + t.tv_nsec;
}

/** The timeline frame running now (the count of frames whose time has fully passed). */
static long long timelineNow (const Loop* loop)
{
    const long long ns = nowNs() - loop->originNs;
    // Split so that ns * rate cannot overflow; exact floor either way.
    return (ns / NANOS_PER_SECOND) * loop->rate + ((ns % NANOS_PER_SECOND) * loop->rate) / NANOS_PER_SECOND;
}

/** The first moment at which timelineNow() reaches frame. */
static long long timeOfFrame (const Loop* loop, long long frame)
{
    const long long whole = frame / loop->rate, part = frame % loop->rate;
    return loop->originNs + whole * NANOS_PER_SECOND + (part * NANOS_PER_SECOND + loop->rate - 1) / loop->rate;
}

//==============================================================================
static Loop* openLoop (const char* name, unsigned int rate, unsigned int channels, long long delay,
                       snd_pcm_stream_t direction, int* error)
{
    Loop* loop = NULL;

    pthread_mutex_lock (&loopLock);

    for (loop = loops; loop != NULL; loop = loop->next)
        if (strcmp (loop->name, name) == 0)
            break;

    if (loop != NULL)
    {
        if (loop->rate != rate || loop->channels != channels || loop->delay != delay)
        {
            SNDERR ("veqloop: loop '%s' is already open with other settings", name);
            *error = -EINVAL;
            loop = NULL;
        }
        else if (loop->directionOpen[direction])
        {
            *error = -EBUSY;
            loop = NULL;
        }
    }
    else
    {
        // The cable must hold a frame from the moment a full playback buffer ahead of the
        // hardware until a full capture buffer after it comes out, plus a second's slack.
        const long long longestBuffer = (long long) MAX_PERIODS * MAX_PERIOD_FRAMES * 2;
        long long cells = 1;

        while (cells < delay + 2 * longestBuffer + rate)
            cells *= 2;

        loop = calloc (1, sizeof (Loop));

        if (loop != NULL)
        {
            loop->name = strdup (name);
            loop->samples = calloc ((size_t) (cells * channels), sizeof (float));
            loop->stamps = malloc ((size_t) cells * sizeof (long long));
        }

        if (loop == NULL || loop->name == NULL || loop->samples == NULL || loop->stamps == NULL)
        {
            if (loop != NULL)
            {
                free (loop->name);
                free (loop->samples);
                free (loop->stamps);
                free (loop);
            }

            *error = -ENOMEM;
            loop = NULL;
        }
        else
        {
            memset (loop->stamps, 0xff, (size_t) cells * sizeof (long long)); // -1: holds nothing
            loop->rate = rate;
            loop->channels = channels;
            loop->delay = delay;
            loop->cells = cells;
            loop->originNs = nowNs();
            loop->next = loops;
            loops = loop;
        }
    }

    if (loop != NULL)
    {
        loop->users++;
        loop->directionOpen[direction] = 1;
    }

    pthread_mutex_unlock (&loopLock);
    return loop;
}

static void closeLoop (Loop* loop, snd_pcm_stream_t direction)
{
    pthread_mutex_lock (&loopLock);

    loop->directionOpen[direction] = 0;

    if (--loop->users == 0)
    {
        for (Loop** l = &loops; *l != NULL; l = &(*l)->next)
        {
            if (*l == loop)
            {
                *l = loop->next;
                break;
            }
        }

        free (loop->name);
        free (loop->samples);
        free (loop->stamps);
        free (loop);
    }

    pthread_mutex_unlock (&loopLock);
}

//==============================================================================
static float readSample (const snd_pcm_channel_area_t* area, snd_pcm_uframes_t frame, snd_pcm_format_t format)
{
    const char* p = (const char*) area->addr + (area->first + frame * area->step) / 8;

    switch (format)
    {
        case SND_PCM_FORMAT_S16_LE: { int16_t v; memcpy (&v, p, sizeof v); return (float) v / 32768.0f; }
        case SND_PCM_FORMAT_S24_LE: { uint32_t v; memcpy (&v, p, sizeof v); return (float) ((int32_t) (v << 8) >> 8) / 8388608.0f; }
        case SND_PCM_FORMAT_S32_LE: { int32_t v; memcpy (&v, p, sizeof v); return (float) ((double) v / 2147483648.0); }
        case SND_PCM_FORMAT_FLOAT_LE: { float v; memcpy (&v, p, sizeof v); return v; }
        default: return 0.0f;
    }
}

static long long toInteger (float sample, double fullScale)
{
    const double v = floor ((double) sample * fullScale + 0.5);
    return (long long) (v < -fullScale ? -fullScale : (v > fullScale - 1.0 ? fullScale - 1.0 : v));
}

static void writeSample (const snd_pcm_channel_area_t* area, snd_pcm_uframes_t frame, snd_pcm_format_t format, float sample)
{
    char* p = (char*) area->addr + (area->first + frame * area->step) / 8;

    switch (format)
    {
        case SND_PCM_FORMAT_S16_LE: { int16_t v = (int16_t) toInteger (sample, 32768.0); memcpy (p, &v, sizeof v); break; }
        case SND_PCM_FORMAT_S24_LE: { int32_t v = (int32_t) toInteger (sample, 8388608.0); memcpy (p, &v, sizeof v); break; }
        case SND_PCM_FORMAT_S32_LE: { int32_t v = (int32_t) toInteger (sample, 2147483648.0); memcpy (p, &v, sizeof v); break; }
        case SND_PCM_FORMAT_FLOAT_LE: memcpy (p, &sample, sizeof sample); break;
        default: break;
    }
}

static void putOnCable (Loop* loop, long long timelineFrame, const float* frame)
{
    const long long cell = timelineFrame & (loop->cells - 1);
    memcpy (loop->samples + cell * loop->channels, frame, loop->channels * sizeof (float));
    loop->stamps[cell] = timelineFrame;
}

static void takeFromCable (const Loop* loop, long long timelineFrame, float* frame)
{
    const long long cell = timelineFrame & (loop->cells - 1);

    if (timelineFrame >= 0 && loop->stamps[cell] == timelineFrame)
        memcpy (frame, loop->samples + cell * loop->channels, loop->channels * sizeof (float));
    else
        memset (frame, 0, loop->channels * sizeof (float));
}

//==============================================================================
static int isPlayback (const Stream* s)   { return s->io.stream == SND_PCM_STREAM_PLAYBACK; }

/** Moves the hardware on to now and stops it, as a card does, once the application has
    fallen a stop threshold behind. Returns the hardware pointer. Called with loopLock held. */
static long long updateHardware (Stream* s)
{
    if (! s->running)
        return s->stoppedAt;

    const long long hw = timelineNow (s->loop) - s->startFrame;
    const long long appl = (long long) s->io.appl_ptr;
    const long long avail = isPlayback (s) ? hw + (long long) s->io.buffer_size - appl : hw - appl;

    // A draining stream stops by itself once empty; ALSA's ioplug layer sees to that.
    if (s->stopThreshold < s->boundary && s->io.state != SND_PCM_STATE_DRAINING
         && avail >= (long long) s->stopThreshold)
    {
        s->running = 0;
        s->xrun = 1;
        s->stoppedAt = hw;
    }

    return hw;
}

/** The hardware pointer at which the stream has work for its application: avail reaches
    avail_min, or the hardware completes the period that the application has moved part of
    (as a card's period interrupt does; alsa-lib's read and write loops move what is there
    and then wait for the rest, which without this would come a little later every period).
    Draining, when ALSA's ioplug layer will stop the stream: playback played out, capture
    buffer full. Called with loopLock held. */
static long long readyAt (const Stream* s, long long appl)
{
    if (s->io.state == SND_PCM_STATE_DRAINING)
        return isPlayback (s) ? appl : appl + (long long) s->io.buffer_size;

    const long long period = (long long) s->io.period_size;
    // The hardware pointer at which avail is 0.
    const long long empty = isPlayback (s) ? appl - (long long) s->io.buffer_size : appl;
    const long long byAvailMin = empty + (long long) s->availMin;
    const long long periodsBefore = empty >= 0 ? empty / period : -((period - 1 - empty) / period); // rounded down
    const long long byPeriod = (periodsBefore + 1) * period;
    return byAvailMin < byPeriod ? byAvailMin : byPeriod;
}

/** The timeline frame at which readyAt() is reached, or -1 for never. */
static long long nextWakeFrame (const Stream* s, long long appl)
{
    if (! s->running)
        return -1;

    const long long hw = readyAt (s, appl);
    return s->startFrame + (hw < 0 ? 0 : hw);
}

/** Makes the poll descriptor readable at the given timeline frame: 0 for at once, -1 for never. */
static void armTimer (Stream* s, long long timelineFrame)
{
    struct itimerspec when;
    memset (&when, 0, sizeof when);

    if (timelineFrame >= 0)
    {
        // A time in the past (the timeline's origin, for 0) expires at once; 0 would disarm.
        const long long ns = timeOfFrame (s->loop, timelineFrame);
        when.it_value.tv_sec = ns / NANOS_PER_SECOND;
        when.it_value.tv_nsec = ns % NANOS_PER_SECOND;
    }

    timerfd_settime (s->timer, TFD_TIMER_ABSTIME, &when, NULL);
}

//==============================================================================
static int loopStart (snd_pcm_ioplug_t* io)
{
    Stream* s = io->private_data;
    Loop* loop = s->loop;

    // A card refuses to start playing an empty buffer unless told never to stop.
    if (isPlayback (s) && io->appl_ptr == 0 && s->stopThreshold < s->boundary)
        return -EPIPE;

    pthread_mutex_lock (&loopLock);

    s->startFrame = timelineNow (loop);
    s->running = 1;
    s->xrun = 0;

    // What was written before the start goes out from the first frame on.
    if (isPlayback (s))
        for (long long k = 0; k < (long long) io->appl_ptr; ++k)
            putOnCable (loop, s->startFrame + k, s->written + (k % (long long) io->buffer_size) * loop->channels);

    armTimer (s, nextWakeFrame (s, (long long) io->appl_ptr));
    pthread_mutex_unlock (&loopLock);
    return 0;
}

static int loopStop (snd_pcm_ioplug_t* io)
{
    Stream* s = io->private_data;

    pthread_mutex_lock (&loopLock);
    s->stoppedAt = updateHardware (s);
    s->running = 0;
    armTimer (s, 0); // a stopped stream polls as an error, at once
    pthread_mutex_unlock (&loopLock);
    return 0;
}

static snd_pcm_sframes_t loopPointer (snd_pcm_ioplug_t* io)
{
    Stream* s = io->private_data;

    pthread_mutex_lock (&loopLock);
    const long long hw = updateHardware (s);
    const int xrun = s->xrun;
    pthread_mutex_unlock (&loopLock);

    // With SND_PCM_IOPLUG_FLAG_BOUNDARY_WA the pointer wraps at the boundary, which a 64-bit
    // stream never reaches; so no lap of the buffer is lost between two calls.
    return xrun ? -EPIPE : (snd_pcm_sframes_t) (hw % (long long) s->boundary);
}

/** The stream frame of the first frame of a transfer. Reads and writes hand over the
    application's own buffer, at the application pointer; mmap access hands over the ring. */
static long long transferPosition (const snd_pcm_ioplug_t* io, snd_pcm_uframes_t offset)
{
    const long long appl = (long long) io->appl_ptr;

    if (io->access == SND_PCM_ACCESS_RW_INTERLEAVED || io->access == SND_PCM_ACCESS_RW_NONINTERLEAVED)
        return appl;

    const long long buffer = (long long) io->buffer_size;
    return appl + (((long long) offset - appl % buffer) % buffer + buffer) % buffer;
}

/** Whole buffers needed to cover a distance: how many laps of the ring a frame is behind.
    Only an application that asked never to be stopped for an xrun gets that far behind. */
static long long lapsBehind (long long distance, long long buffer)
{
    return distance <= 0 ? 0 : (distance + buffer - 1) / buffer;
}

static snd_pcm_sframes_t loopTransfer (snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Stream* s = io->private_data;
    Loop* loop = s->loop;
    const long long first = transferPosition (io, offset);
    const long long buffer = (long long) io->buffer_size;
    float frame[loop->channels];

    pthread_mutex_lock (&loopLock);
    const long long hw = updateHardware (s);

    for (snd_pcm_uframes_t i = 0; i < size; ++i)
    {
        const long long position = first + (long long) i;

        if (isPlayback (s))
        {
            for (unsigned int c = 0; c < loop->channels; ++c)
                frame[c] = readSample (areas + c, offset + i, io->format);

            if (! s->running)
                memcpy (s->written + (position % buffer) * loop->channels, frame, sizeof frame);
            else // where the hardware has passed already, the frame waits in the ring for its next lap
                putOnCable (loop, s->startFrame + position + lapsBehind (hw - position, buffer) * buffer, frame);
        }
        else
        {
            // Where the hardware has filled the ring again since, that newer frame is what is read.
            const long long newer = lapsBehind (hw - buffer - position, buffer) * buffer;
            takeFromCable (loop, s->startFrame + position + newer - loop->delay, frame);

            for (unsigned int c = 0; c < loop->channels; ++c)
                writeSample (areas + c, offset + i, io->format, frame[c]);
        }
    }

    // The playback buffer has less room now, so the next wake-up moves on. (A capture
    // application's reads are only committed after this call; its poll re-arms instead.)
    if (isPlayback (s) && s->running)
        armTimer (s, nextWakeFrame (s, first + (long long) size));

    pthread_mutex_unlock (&loopLock);
    return (snd_pcm_sframes_t) size;
}

static int loopPrepare (snd_pcm_ioplug_t* io)
{
    Stream* s = io->private_data;

    pthread_mutex_lock (&loopLock);
    s->running = 0;
    s->xrun = 0;
    s->stoppedAt = 0;
    // An empty playback buffer has room at once; capture has nothing until it starts.
    armTimer (s, isPlayback (s) ? 0 : -1);
    pthread_mutex_unlock (&loopLock);
    return 0;
}

static int loopHwParams (snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params)
{
    (void) params;
    Stream* s = io->private_data;

    free (s->written);
    s->written = NULL;

    if (isPlayback (s))
    {
        s->written = calloc (io->buffer_size * s->loop->channels, sizeof (float));

        if (s->written == NULL)
            return -ENOMEM;
    }

    // Until sw_params arrive (alsa-lib sets defaults right after this): the boundary as
    // alsa-lib computes it, and a card's default thresholds.
    s->boundary = io->buffer_size;

    while (s->boundary * 2 <= (snd_pcm_uframes_t) LONG_MAX - io->buffer_size)
        s->boundary *= 2;

    s->availMin = io->period_size;
    s->stopThreshold = io->buffer_size;
    return 0;
}

static int loopSwParams (snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    Stream* s = io->private_data;
    snd_pcm_uframes_t boundary = 0, availMin = 0, stopThreshold = 0;

    snd_pcm_sw_params_get_boundary (params, &boundary);
    snd_pcm_sw_params_get_avail_min (params, &availMin);
    snd_pcm_sw_params_get_stop_threshold (params, &stopThreshold);

    pthread_mutex_lock (&loopLock);
    s->boundary = boundary > 0 ? boundary : s->boundary;
    s->availMin = availMin > 0 ? availMin : 1;
    s->stopThreshold = stopThreshold;
    pthread_mutex_unlock (&loopLock);
    return 0;
}

static int loopPollRevents (snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    Stream* s = io->private_data;
    const unsigned short ready = isPlayback (s) ? POLLOUT : POLLIN;
    (void) pfd;

    if (nfds != 1)
        return -EINVAL;

    pthread_mutex_lock (&loopLock);
    const long long hw = updateHardware (s);
    const long long appl = (long long) io->appl_ptr;
    const long long buffer = (long long) io->buffer_size;
    long long wake = -1;

    switch (io->state)
    {
        case SND_PCM_STATE_RUNNING:
        case SND_PCM_STATE_DRAINING:
            if (s->xrun)
                *revents = ready | POLLERR;
            else
                *revents = hw >= readyAt (s, appl) ? ready : 0;

            wake = *revents != 0 ? 0 : nextWakeFrame (s, appl);
            break;

        case SND_PCM_STATE_PREPARED:
            *revents = isPlayback (s) && buffer - appl >= (long long) s->availMin ? ready : 0;
            wake = *revents != 0 ? 0 : -1;
            break;

        default:
            *revents = ready | POLLERR;
            wake = 0;
            break;
    }

    // Ready stays readable, so the application's next poll returns at once, as it would on
    // a card; otherwise the descriptor sleeps until the hardware makes the stream ready.
    armTimer (s, wake);
    pthread_mutex_unlock (&loopLock);
    return 0;
}

static int loopClose (snd_pcm_ioplug_t* io)
{
    Stream* s = io->private_data;

    closeLoop (s->loop, io->stream);
    close (s->timer);
    free (s->written);
    free (s);
    return 0;
}

static const snd_pcm_ioplug_callback_t loopCallbacks =
{
    .start = loopStart,
    .stop = loopStop,
    .pointer = loopPointer,
    .transfer = loopTransfer,
    .close = loopClose,
    .hw_params = loopHwParams,
    .sw_params = loopSwParams,
    .prepare = loopPrepare,
    .poll_revents = loopPollRevents,
};

//==============================================================================
static int setConstraints (snd_pcm_ioplug_t* io, unsigned int rate, unsigned int channels)
{
    static const unsigned int accessList[] =
    {
        SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_MMAP_NONINTERLEAVED,
        SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED
    };

    static const unsigned int formatList[] =
    {
        SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE
    };

    // ioplug constrains periods and buffers in bytes: allow the frame counts at 2 and 4
    // bytes a sample alike.
    const unsigned int minPeriodBytes = MIN_PERIOD_FRAMES * 2 * channels;
    const unsigned int maxPeriodBytes = MAX_PERIOD_FRAMES * 4 * channels;
    int err;

    if ((err = snd_pcm_ioplug_set_param_list (io, SND_PCM_IOPLUG_HW_ACCESS, 4, accessList)) < 0
         || (err = snd_pcm_ioplug_set_param_list (io, SND_PCM_IOPLUG_HW_FORMAT, 4, formatList)) < 0
         || (err = snd_pcm_ioplug_set_param_minmax (io, SND_PCM_IOPLUG_HW_CHANNELS, channels, channels)) < 0
         || (err = snd_pcm_ioplug_set_param_minmax (io, SND_PCM_IOPLUG_HW_RATE, rate, rate)) < 0
         || (err = snd_pcm_ioplug_set_param_minmax (io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, minPeriodBytes, maxPeriodBytes)) < 0
         || (err = snd_pcm_ioplug_set_param_minmax (io, SND_PCM_IOPLUG_HW_BUFFER_BYTES,
                                                    MIN_PERIODS * minPeriodBytes, MAX_PERIODS * maxPeriodBytes)) < 0
         || (err = snd_pcm_ioplug_set_param_minmax (io, SND_PCM_IOPLUG_HW_PERIODS, MIN_PERIODS, MAX_PERIODS)) < 0)
        return err;

    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC (veqloop)
{
    (void) root;
    snd_config_iterator_t i, next;
    const char* loopName = "veqloop";
    long rate = 48000, channels = 2, delay = 1000;

    snd_config_for_each (i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry (i);
        const char* id;

        if (snd_config_get_id (n, &id) < 0)
            continue;

        if (strcmp (id, "comment") == 0 || strcmp (id, "type") == 0 || strcmp (id, "hint") == 0)
            continue;

        long* number = strcmp (id, "rate") == 0 ? &rate
                     : strcmp (id, "channels") == 0 ? &channels
                     : strcmp (id, "delay") == 0 ? &delay
                     : NULL;

        if (number != NULL ? snd_config_get_integer (n, number) < 0
                           : strcmp (id, "name") != 0 || snd_config_get_string (n, &loopName) < 0)
        {
            SNDERR ("veqloop: bad or unknown setting '%s'", id);
            return -EINVAL;
        }
    }

    if (rate < 8000 || rate > 384000 || channels < 1 || channels > 64 || delay < 0 || delay > 60 * rate)
    {
        SNDERR ("veqloop: rate, channels or delay out of range");
        return -EINVAL;
    }

    Stream* s = calloc (1, sizeof (Stream));

    if (s == NULL)
        return -ENOMEM;

    int err = 0;
    s->timer = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (s->timer < 0)
    {
        err = -errno;
        free (s);
        return err;
    }

    s->loop = openLoop (loopName, (unsigned int) rate, (unsigned int) channels, delay, stream, &err);

    if (s->loop == NULL)
    {
        close (s->timer);
        free (s);
        return err;
    }

    s->io.version = SND_PCM_IOPLUG_VERSION;
    s->io.name = "VEQ loop-back";
    s->io.callback = &loopCallbacks;
    s->io.private_data = s;
    s->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    s->io.poll_fd = s->timer;
    s->io.poll_events = POLLIN; // what a timer descriptor signals; loopPollRevents says what it means

    if ((err = snd_pcm_ioplug_create (&s->io, name, stream, mode)) < 0)
    {
        closeLoop (s->loop, stream);
        close (s->timer);
        free (s);
        return err;
    }

    if ((err = setConstraints (&s->io, (unsigned int) rate, (unsigned int) channels)) < 0)
    {
        snd_pcm_ioplug_delete (&s->io); // closes the stream through loopClose
        return err;
    }

    *pcmp = s->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL (veqloop);
