#pragma once
// The br coding: one brotli stream, which ends with its last meta-block.
// Nothing may follow that end.

#include <memory>

#include "platform/net/ContentDecoder.h"

std::unique_ptr<ContentDecoder> makeBrotliDecoder();
