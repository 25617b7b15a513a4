#include <malloc.h>

#include "app/AppDelegate.h"
#include "platform/launch/ApplicationMain.h"

namespace {

// Calls come in bursts of similar size (a query's rows, an import's text):
// freed memory is kept for the next call rather than given back to the
// system and faulted in again page by page. Large blocks come from the heap
// too, which would otherwise be mapped and unmapped on every call. One arena
// for all threads: a request is read on the transport's thread and worked on
// a plugin's, and with an arena each the memory one frees is never reused by
// the other (an import's peak was half as large again). Small blocks still
// come from each thread's own cache without a lock.
void keepFreedMemoryBetweenCalls() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    keepFreedMemoryBetweenCalls();
    return UIApplicationMain(argc, argv, std::nullopt, AppDelegate::className);
}
