#pragma once

// Test seam of services/thread.cc: lets a test make thread creation fail as the system
// would, without using up the machine's resources.

// Which attributes a creation tries.
enum class ThreadAttributes { requested, defaults };

// When not null, called before each creation that upnp_start_joinable_thread tries, with
// the attributes of that try. A result of 0 lets the creation go ahead; any other result is
// taken as the error number the creation failed with (EAGAIN for a lack of resources), and
// no thread is created. Null (the default) lets every creation go ahead.
extern int (*upnp_thread_create_fault)(ThreadAttributes attributes);
