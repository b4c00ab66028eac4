/*
 * Keeps the concrete filter out of callers' sight: they see only the abstract interface.
 */
#include "components/common/IIRFilter.h"

#include <new>

#include "components/common/IIRFilter_impl.h"

namespace kwc::components {

IIRFilter::~IIRFilter() = default;

IIRFilter* CreateIIRFilter() { return new (std::nothrow) IIRFilter_impl(); }

} // namespace kwc::components
