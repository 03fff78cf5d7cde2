// The worker process of a supervised run ("--cli --worker"): one job line on
// standard input, the folder run in this process, one JSON event per line on
// a private copy of standard output that nothing else can write to.
#pragma once

namespace tw {

// 0 after the report or error event, 1 when no job line can be read.
int worker_main();

}  // namespace tw
