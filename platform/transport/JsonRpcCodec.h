#pragma once
// The JSON text of the transport's messages, and nothing else: requests are
// read from text into RpcIncoming (checked against JSON-RPC 2.0), answers and
// notifications written from bridge values to text. The only part of the
// transport that knows the JSON encoding.

#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/transport/JsonRpcLongStrings.h"
#include "platform/transport/JsonRpcMessage.h"

namespace JsonRpcCodec {

// One message's text (a request, a notification or a batch). Never throws for
// bad input: text that is not JSON gives one -32700 answer with id null; JSON
// nested too deeply, an empty batch or anything but an object or an array one
// -32600 answer; a malformed entry its own -32600 answer (with its id when the
// id itself is valid). A number id keeps the text it was written with.
// Text holding a NUL, beginning with a byte order mark, or with anything but
// blanks after its JSON text, is not JSON. A lone surrogate escape and each
// ill-formed UTF-8 part of a string read as U+FFFD, a number past the double
// range as null (JsonRpcTextRepair.h); an id holding any of them comes back
// as it was written.
RpcIncoming decode(std::string_view text);
// The same, with string literals long by `limits` decoded apart (see JsonRpcLongStrings.h).
RpcIncoming decode(std::string_view text, const LongStringLimits& limits);

// The id as plugins see it (`BridgeCall::callId`, the id a web application
// passes back, as to Geolocation.clearWatch): a string's own text, a number's
// JSON text, "null" for null.
std::string callIdOf(const RpcId& id);

std::string encode(const RpcResponse& response);
std::string encode(const RpcId& id, const RpcOutcome& outcome);
// A bridge call's last answer, written from the answer as it stands.
std::string encode(const RpcId& id, const BridgeCallAnswer& answer);
// A batch's answers as one array, in the order given.
std::string encode(const std::vector<RpcResponse>& responses);
// Answers already written (by `encode`), as one batch array.
std::string encodeBatch(const std::vector<std::string>& answers);
// The "callback" notification of a call kept open.
std::string encodeCallback(const RpcId& id, const RpcOutcome& outcome);
std::string encodeCallback(const RpcId& id, const BridgeCallAnswer& answer);
// Any other notification, with its params object.
std::string encodeNotification(RpcNotification kind, const BridgeObject& params);

}  // namespace JsonRpcCodec
