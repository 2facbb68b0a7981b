/*
 * Keeps an optional mutex, so that lock and unlock pass straight through until init has created
 * it.
 */
#include "common/log_lock.h"

#include <mutex>
#include <optional>

namespace {

std::optional<std::mutex> g_lock;

}  // namespace

void upnp_log_lock_init() {
  if (!g_lock) g_lock.emplace();
}

void upnp_log_lock_destroy() { g_lock.reset(); }

void upnp_log_lock() {
  if (g_lock) g_lock->lock();
}

void upnp_log_unlock() {
  if (g_lock) g_lock->unlock();
}
