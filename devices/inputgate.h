#pragma once

// A source's handle for the sinks it feeds: a sink that cannot take more (a
// device whose send queue is above its mark, a relay into a script) holds the
// source whose delivery reached it and releases it once it has room again.
// Every hold is matched by one release. Shared by the source and its holders;
// it may outlive the source. Any thread.
class InputGate
{
public:
    virtual ~InputGate() = default;
    InputGate(const InputGate &) = delete;
    InputGate &operator=(const InputGate &) = delete;

    virtual void hold() = 0;
    virtual void release() = 0;

protected:
    InputGate() = default;
};
