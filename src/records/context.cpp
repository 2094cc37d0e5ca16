#include "records/context.h"

#include <cstdlib>

DownloadContext sg_DownloadContext;

void ContextReleaseImage(DownloadContext* context) {
    std::free(context->softwareImage);
    context->softwareImage = nullptr;
    context->softwareLength = 0;
}

uint8_t* ContextAllocateImage(DownloadContext* context, uint32_t length) {
    ContextReleaseImage(context);
    // One byte more than the image, so that even an empty image has a buffer.
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (buffer == nullptr) return nullptr;
    context->softwareImage = buffer;
    context->softwareLength = length;
    return buffer;
}
