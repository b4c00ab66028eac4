/*
 * Lets components register themselves by type and be created later by identifier. A registrar
 * carries two factories, one for a descriptor that says what the component is and one for an
 * instance; constructing it enters it in a process-wide list and destroying it takes it out.
 * CreateAudioFilter walks that list in registration order, compares descriptor identifiers and
 * then asks the matching registrar for an instance. A registrar therefore has to live as long as
 * its component should be found.
 */
#pragma once
// Component descriptors, registrars and the process-wide registry.
#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <vector>

#include "zoraudiofilterhost/AudioFilter.h"
#include "zorcore/Guid.h"
#include "zorcore/RefCounted.h"

namespace zoraudiofilterhost {

enum ComponentCategory {
    kComponentCategoryEffect = 0,
    kComponentCategorySpeech = 1,
    kComponentCategoryRestoration = 8,
};

// Has no setters, so its contents stay as constructed and one descriptor can be shared by several
// holders through AudioFilterDescriptorPtr.
class AudioFilterDescriptor : public zorcore::RefCountedObject {
public:
    AudioFilterDescriptor(const zorcore::UTF16String& title, int version, ComponentCategory category,
                          const zorcore::UTF16String& identifier, const zorcore::utility::Guid& guid, bool flag)
        : title_(title), version_(version), category_(category), identifier_(identifier), guid_(guid), flag_(flag) {}

    const zorcore::UTF16String& GetTitle() const { return title_; }
    int GetVersion() const { return version_; }
    ComponentCategory GetCategory() const { return category_; }
    const zorcore::UTF16String& GetIdentifier() const { return identifier_; }
    const zorcore::utility::Guid& GetGuid() const { return guid_; }
    bool GetFlag() const { return flag_; }

private:
    zorcore::UTF16String title_;
    int version_;
    ComponentCategory category_;
    zorcore::UTF16String identifier_;
    zorcore::utility::Guid guid_;
    bool flag_;
};

using AudioFilterDescriptorPtr = boost::intrusive_ptr<AudioFilterDescriptor>;
using DescriptorFactory = boost::function<AudioFilterDescriptorPtr()>;
using InstanceFactory = boost::function<AudioFilterPtr(const zorcore::UTF16String&)>;

// Registers a component type for as long as it lives.
class AudioFilterRegistrar {
public:
    AudioFilterRegistrar(DescriptorFactory descriptorFactory, InstanceFactory instanceFactory);
    ~AudioFilterRegistrar();
    // The registry stores the registrar's address, so a copy would be an object the list doesn't
    // know.
    AudioFilterRegistrar(const AudioFilterRegistrar&) = delete;
    AudioFilterRegistrar& operator=(const AudioFilterRegistrar&) = delete;

    // Runs the factory on each call and returns null when it is empty, so callers test the result
    // before reading it.
    AudioFilterDescriptorPtr CreateDescriptor() const { return descriptorFactory_ ? descriptorFactory_() : nullptr; }
    AudioFilterPtr CreateInstance(const zorcore::UTF16String& name) const {
        return instanceFactory_ ? instanceFactory_(name) : nullptr;
    }

private:
    DescriptorFactory descriptorFactory_;
    InstanceFactory instanceFactory_;
};

// Counts its calls.
void Initialize();
int GetInitializeCount();

namespace utility {
// Creates the registered component whose identifier matches; empty otherwise.
AudioFilterPtr CreateAudioFilter(const zorcore::UTF16String& identifier);
// Descriptors of every registered type, in registration order.
std::vector<AudioFilterDescriptorPtr> GetRegisteredDescriptors();
// The registrars in registration order.
std::vector<const AudioFilterRegistrar*> GetRegistrars();
} // namespace utility

} // namespace zoraudiofilterhost
