#pragma once

#include <juce_core/juce_core.h>

/** A tiny HTTP server on 127.0.0.1 that answers every request with one fixed response. */
class LocalHttpServer : private juce::Thread
{
public:
    LocalHttpServer();
    ~LocalHttpServer() override;

    /** The response to give from now on. */
    void respondWith (int status, const juce::String& body);

    /** The base address of the server, such as http://127.0.0.1:40123 */
    juce::URL getAddress() const;

    /** The path of the last request. */
    juce::String getLastPath() const;

private:
    void run() override;

    juce::StreamingSocket listener;
    mutable juce::CriticalSection lock;
    int status = 200;
    juce::String body, lastPath;
};
