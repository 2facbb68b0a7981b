#pragma once

// The log lock of radiofeed: it keeps log lines from several threads whole. It exists
// between upnp_log_lock_init and upnp_log_lock_destroy, which the log's set-up calls while
// the program has one thread. Only radiofeed contains these operations.

// Creates the log lock, unless it exists.
void upnp_log_lock_init();

// Destroys the log lock, when it exists.
void upnp_log_lock_destroy();

// Takes and releases the log lock; nothing while it does not exist.
void upnp_log_lock();
void upnp_log_unlock();
