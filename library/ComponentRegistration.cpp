// Registration of all component types with the host's registry. Every
// registrar lives in this one translation unit so that the types reach the
// host in table order: C++ orders static initialisation only within a unit.
#include <exception>
#include <new>
#include <type_traits>

#include "library/BuiltComponents.h"
#include "framework/ComponentIDs.h"
#include "library/ComponentTable.h"
#include "library/ComponentTypes.h"
#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Guid.h"
#include "zorcore/Localizer.h"

namespace kwc::components {

using zoraudiofilterhost::AudioFilterDescriptor;
using zoraudiofilterhost::AudioFilterDescriptorPtr;
using zoraudiofilterhost::AudioFilterRegistrar;
using zoraudiofilterhost::ComponentCategory;
using zorcore::utility::Guid;

namespace {

template <typename T, typename = void>
struct IsBuilt : std::false_type {};
template <typename T>
struct IsBuilt<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

template <typename T>
AudioFilterPtr NewInstance() {
    if constexpr (IsBuilt<T>::value) {
        // A component that cannot be created answers nothing rather than
        // throwing into the host.
        try {
            return AudioFilterPtr(new (std::nothrow) T);
        } catch (const std::exception&) {
            return {};
        }
    } else {
        return {};
    }
}

AudioFilterDescriptorPtr NewDescriptor(const char* titleKey, int category, const UTF16String& identifier,
                                       const Guid& descriptorGuid) {
    return AudioFilterDescriptorPtr(new AudioFilterDescriptor(zorcore::Localizer::Get().Localize(titleKey), 1,
                                                              static_cast<ComponentCategory>(category), identifier,
                                                              descriptorGuid, false));
}

#define KWC_UNPACK(...) __VA_ARGS__

} // namespace

#define KWC_DECLARE_CLASS(Class, Name, IdGuid, DescGuid, Title, Category, Order) class Class;
KWC_COMPONENT_TABLE(KWC_DECLARE_CLASS)

#define KWC_IDENTIFIER(Name, IdGuid) const UTF16String k##Name##ComponentID = Guid(KWC_UNPACK IdGuid).AsString();
#define KWC_DESCRIPTOR_GUID(Class, DescGuid)                                                                      \
    namespace {                                                                                                   \
    const Guid g##Class##DescriptorGuid(KWC_UNPACK DescGuid);                                                     \
    }
#define KWC_BUILD_IdFirst(Class, Name, IdGuid, DescGuid) KWC_IDENTIFIER(Name, IdGuid) KWC_DESCRIPTOR_GUID(Class, DescGuid)
#define KWC_BUILD_GuidFirst(Class, Name, IdGuid, DescGuid) KWC_DESCRIPTOR_GUID(Class, DescGuid) KWC_IDENTIFIER(Name, IdGuid)

// Per row: the identifier and the descriptor GUID in the row's order, then the
// two factories and the registrar holding them, descriptor factory first.
#define KWC_REGISTER(Class, Name, IdGuid, DescGuid, Title, Category, Order)                                       \
    KWC_BUILD_##Order(Class, Name, IdGuid, DescGuid)                                                              \
    AudioFilterDescriptorPtr Create##Class##Descriptor() {                                                        \
        return NewDescriptor(Title, Category, k##Name##ComponentID, g##Class##DescriptorGuid);                    \
    }                                                                                                             \
    AudioFilterPtr Create##Class##Instance(const UTF16String&) { return NewInstance<Class>(); }                   \
    namespace {                                                                                                   \
    const AudioFilterRegistrar g##Class##Registrar(&Create##Class##Descriptor, &Create##Class##Instance);         \
    }

KWC_COMPONENT_TABLE(KWC_REGISTER)

const std::vector<ComponentTypeInfo>& GetComponentTypes() {
#define KWC_TYPE_INFO(Class, Name, IdGuid, DescGuid, Title, Category, Order)                                      \
    ComponentTypeInfo{#Class, k##Name##ComponentID, g##Class##DescriptorGuid, Title, Category},
    static const std::vector<ComponentTypeInfo> types{KWC_COMPONENT_TABLE(KWC_TYPE_INFO)};
#undef KWC_TYPE_INFO
    return types;
}

} // namespace kwc::components
