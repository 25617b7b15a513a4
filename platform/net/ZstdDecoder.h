#pragma once
// The zstd coding: frames one after another (skippable frames among them),
// each read to its end and its checksum checked where it has one, as
// `zstd -d` reads them. After a frame's end only the start of another frame
// may follow.

#include <memory>

#include "platform/net/ContentDecoder.h"

std::unique_ptr<ContentDecoder> makeZstdDecoder();
