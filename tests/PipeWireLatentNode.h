#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

struct pw_thread_loop;
struct pw_filter;
struct spa_io_position;

/** A node of the test's own in the running PipeWire graph, as a sound card's converters
    look to the graph: a mono input, and a mono output that gives what came in delaySamples
    later; both ports declare that delay as their latency and are terminal, so that a way
    through the graph ends there. The test links its ports.

    Asked to, it oversleeps one cycle, as a node that misses its deadline does.
*/
class PipeWireLatentNode
{
public:
    /** declaredSpread widens the declared latency to a range, from delaySamples to
        delaySamples + declaredSpread, as a node with paths of different lengths declares it.
    */
    explicit PipeWireLatentNode (int delaySamples, int declaredSpread = 0);
    ~PipeWireLatentNode();

    static constexpr const char* nodeName = "veq-latent";
    static constexpr const char* description = "VEQ latent node";
    static constexpr const char* inputPort = "veq-latent:input_MONO";
    static constexpr const char* outputPort = "veq-latent:output_MONO";

    /** True once the node is in the graph. */
    bool isReady() const noexcept { return ready; }

    /** The next cycle sleeps this long before it hands its output on. */
    void oversleepOnce (int milliseconds) { sleepMs = milliseconds; }

private:
    static void onProcess (void* node, spa_io_position* position);

    pw_thread_loop* loop = nullptr;
    pw_filter* filter = nullptr;
    void *input = nullptr, *output = nullptr;
    std::vector<float> delayLine;
    size_t next = 0;
    std::atomic<int> state { 0 }, sleepMs { 0 };
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE (PipeWireLatentNode)
};
