#pragma once

namespace kwc::components {

// Lets a component ask for the keyframed value of a parameter. The component
// never owns the object it is given.
class AudioParamInterface {
public:
    AudioParamInterface() = default;
    AudioParamInterface(const AudioParamInterface&) {}
    AudioParamInterface& operator=(const AudioParamInterface&) { return *this; }

    virtual bool GetKeyFrameParameter(unsigned long id, float& value);

protected:
    ~AudioParamInterface() = default;
};

} // namespace kwc::components
