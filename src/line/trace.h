// An opt-in hex trace of every byte a line sends and receives, for bug
// reports: SCALELINK_TRACE set to a non-empty value other than "0" writes one
// line per send or receive to stderr, read once when the library loads.
#pragma once

namespace scalelink::line {

bool traceEnabled();
// "handle > 02 0e 00 ..." for sent bytes, "<" for received ones.
void traceBytes(int handle, bool sent, const char* data, int len);

}  // namespace scalelink::line
