#pragma once
// The gzip coding ("gzip", "x-gzip"): members one after another, each with
// its trailer (CRC-32 and length) read and checked, as `gzip -d` reads them.
// After a member's end only the start of another member may follow.

#include <memory>

#include "platform/net/ContentDecoder.h"

std::unique_ptr<ContentDecoder> makeGzipDecoder();
