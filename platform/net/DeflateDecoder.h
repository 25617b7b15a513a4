#pragma once
// The deflate coding: a zlib stream, its check value read and checked; a
// body whose zlib wrapper fails before anything was decoded is read again
// from its start as raw deflate, which some servers send. Nothing may
// follow the stream's end.

#include <memory>

#include "platform/net/ContentDecoder.h"

std::unique_ptr<ContentDecoder> makeDeflateDecoder();
