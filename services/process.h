#pragma once

// Child processes: other programs started with an argument text, either in the background
// under a child table of at most 50 entries (one per program path) or run to their end.
//
// The parameter text is cut into arguments in place: the caller's text holds terminators
// at the cut points afterwards. Arguments are separated by spaces (only the space
// character; a tab is an ordinary character); an argument that begins with a double quote
// runs to the next double quote or the end of the text, without the quotes. There is no
// escape character. At most 28 arguments are passed; later ones are cut but dropped. A null
// or empty parameter text passes none.
//
// The program is started by its path alone (no search of the command path) with the
// inherited environment. A child that cannot be created prints "fork: <reason>" on standard
// error; a program that cannot be started prints "execv: <reason>" there and its child ends
// with status 127. The child table is meant for one thread and is not locked.

// Starts `program` with the arguments of `parameters` as a background child and enters it
// in the child table, unless a living child of the table was started with the same path or
// the table is full. A null `program` starts nothing.
void system_call_background(const char* program, char* parameters);

// Returns true when a living child of the table was started with exactly the path
// `program`. Reaps every child that has ended and removes it from the table; a reaped child
// never counts as living, whatever has taken its process id since.
bool system_call_running(const char* program);

// Kills (SIGKILL) and reaps every child of the table that has not been reaped yet, and
// empties the table.
void system_call_kill_all();

// Runs `program` with the arguments of `parameters` as a child outside the table and waits
// for its end; its exit status is not looked at. While LOG_PLUGIN is enabled, logs the
// program, the parameter text as given, and the wait before and after. A null `program`
// starts nothing.
void system_call_waiting(const char* program, char* parameters);
